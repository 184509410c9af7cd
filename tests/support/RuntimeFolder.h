// Test support: a private runtime folder for a test program, and waits on
// what the window layer publishes there.
//
// The window layer of a process takes its runtime folder ($XDG_RUNTIME_DIR)
// once, on first use, and every process started from a test inherits it.
// A test program that makes its own folder before it touches the layer
// therefore sees only its own windows and those of the processes it starts,
// however many test programs run at the same time.
//
// Header only, on the platform layer alone, so that the test trees of every
// subsystem (and the benchmarks and fuzz targets) use it without another
// library.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Messages.h"

namespace test_support {

// A fresh folder (mode 0700) under the temporary folder, made the runtime
// folder of this process and of every process it starts. Removed with all
// it holds when destroyed (unless Release was called).
class TRuntimeFolder {
 public:
  // `prefix` names the folder, to tell the test programs' folders apart.
  explicit TRuntimeFolder(std::string_view prefix = "dicorum-run") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a runtime folder: " + std::string(strerror(errno)));
    path_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~TRuntimeFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The folder where the window layer keeps its sockets and window titles for
// the current $XDG_RUNTIME_DIR (made, mode 0700, when it does not exist yet,
// as the layer itself would).
inline std::string LinkFolder() {
  const char* xdg = ::getenv("XDG_RUNTIME_DIR");
  if (xdg == nullptr || xdg[0] != '/')
    throw std::runtime_error("XDG_RUNTIME_DIR is not set: make a TRuntimeFolder first");
  std::string dir = std::string(xdg) + "/dicorum";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make " + dir + ": " + strerror(errno));
  return dir;
}

// Watches the link folder: its descriptor becomes readable whenever a window
// is published or withdrawn, or a process of the layer starts or ends
// cleanly. Made before the condition is first checked, so nothing between
// the check and the wait is missed.
class TLinkFolderWatch {
 public:
  TLinkFolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("inotify: ") + strerror(errno));
    const std::string dir = LinkFolder();
    if (::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE) < 0) {
      ::close(fd_);
      throw std::runtime_error("cannot watch " + dir + ": " + strerror(errno));
    }
  }
  ~TLinkFolderWatch() { ::close(fd_); }
  TLinkFolderWatch(const TLinkFolderWatch&) = delete;
  TLinkFolderWatch& operator=(const TLinkFolderWatch&) = delete;

  int Fd() const { return fd_; }
  // Takes the events that came; call it before checking the condition again.
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fd_;
};

// What ended a wait for a window.
enum class TWindowWait { kFound, kProcessEnded, kTimedOut };

// Waits until FindWindow(className, title) answers, the process of `pidfd`
// ends (-1: none to watch), or `timeoutMs` pass (an upper bound for a
// broken run, never a pace). The handle goes to *window when found.
inline TWindowWait WaitForWindow(std::string_view className, std::string_view title, int pidfd,
                                 int timeoutMs, HWND* window) {
  TLinkFolderWatch watch;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    watch.Drain();
    if (const HWND found = FindWindow(className, title); found != 0) {
      if (window != nullptr) *window = found;
      return TWindowWait::kFound;
    }
    pollfd fds[2] = {{watch.Fd(), POLLIN, 0}, {pidfd, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return TWindowWait::kTimedOut;
    const int ready = ::poll(fds, pidfd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + strerror(errno));
    if (ready > 0 && pidfd >= 0 && (fds[1].revents & POLLIN) != 0) {
      // It may have published its window just before it ended.
      if (window != nullptr) *window = 0;
      return TWindowWait::kProcessEnded;
    }
  }
}

}  // namespace test_support
