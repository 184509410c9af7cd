// Worker threads beside the link's thread: see Threads.h.
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>
#include <utility>

bool OnOneCpu() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1;
}

std::thread StartQuietThread(std::function<void()> body) {
  // A new thread inherits the signal mask of the thread that makes it.
  sigset_t stops, saved;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &saved);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    // No thread: the caller does the work itself.
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return thread;
}
