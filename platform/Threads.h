// How many CPUs this process may use, and worker threads beside a thread
// that waits on the link, started so that a stop signal keeps going to it.
#pragma once

#include <functional>
#include <thread>

// True when this process may run on one CPU only: two threads could then
// only take turns (work split between them costs more than it saves), and a
// wait that polls must yield the CPU to the peer it waits for.
bool OnOneCpu();

// Starts `body` on a thread of its own that takes no SIGINT or SIGTERM, so
// that they reach the thread that waits on the link and can end its wait.
// The returned thread is not joinable when none could be made.
std::thread StartQuietThread(std::function<void()> body);
