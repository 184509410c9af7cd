// Shared pieces of the link tests: a private runtime folder for the test
// process and its helpers, and the helper program that plays the other side.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/tests/PeerProtocol.h"
#include "platform/Messages.h"
#include "tests/support/RuntimeFolder.h"

extern char** environ;

// Gives the test process (and every helper it starts) its own runtime folder,
// so that tests running in parallel never see each other's windows.
class PrivateRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<test_support::TRuntimeFolder>("dicorum-linktest");
  }
  void TearDown() override { folder_.reset(); }
  const std::string& Folder() const { return folder_->Path(); }

 private:
  std::unique_ptr<test_support::TRuntimeFolder> folder_;
};

inline std::string BinDir() {
  const char* dir = getenv("DICORUM_BIN_DIR");
  return dir != nullptr ? dir : ".";
}

// The helper program: link_test_peer prints its window handle on one line
// once its window exists, then runs its message loop.
class PeerProcess {
 public:
  // `before_exec` runs in the child (after fork) when given; it may only
  // make async-signal-safe calls.
  explicit PeerProcess(const std::string& title = "LinkTestPeer",
                       std::string program = BinDir() + "/link_test_peer",
                       void (*before_exec)() = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (before_exec != nullptr) before_exec();
      execl(program.c_str(), program.c_str(), title.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    if (in == nullptr) return;
    int handle = 0;
    if (fscanf(in, "%d", &handle) == 1) handle_ = handle;
    fclose(in);
  }
  ~PeerProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  HWND Handle() const { return handle_; }
  pid_t Pid() const { return pid_; }
  // Waits for the helper to end; returns its wait status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  HWND handle_ = 0;
  bool reaped_ = false;
};
