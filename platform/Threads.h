// Worker threads beside a thread that waits on the link: whether one pays,
// and how one is started so that a stop signal keeps going to the waiter.
#pragma once

#include <functional>
#include <thread>

// True when this process may run on more than one CPU. On one, two threads
// could only take turns, and work split between them costs more than it
// saves.
bool MayUseSeveralCpus();

// Starts `body` on a thread of its own that takes no SIGINT or SIGTERM, so
// that they reach the thread that waits on the link and can end its wait.
// The returned thread is not joinable when none could be made.
std::thread StartQuietThread(std::function<void()> body);
