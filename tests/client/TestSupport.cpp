// Fixtures shared by the client's cross-process and end-to-end tests.
#include "tests/client/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "link/RemoteMethods.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "tests/support/RuntimeFolder.h"

namespace test_support {

namespace {

std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// Answers pending link messages of this process without blocking.
void pump() {
  int exitCode = 0;
  ProcessPending(exitCode);
}

HWND findService() {
  return FindWindow(LinkProtocol::ManagerWindowClass, LinkProtocol::ManagerWindowTitle);
}

}  // namespace

std::string MakeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::strerror(errno));
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The platform layer takes its runtime folder once per process, so the
// process keeps one for all its tests (ctest runs each test in a process of
// its own anyway); the data folder is new for every test.
TIsolatedEnv::TIsolatedEnv() {
  // A child process that ends itself (a death test) works in its parent's
  // folders, which the parent removes.
  if (std::getenv(kReuseFoldersEnv)) {
    runtime_ = requireEnv("XDG_RUNTIME_DIR");
    data_ = requireEnv("DICORUM_DATA");
    borrowed_ = true;
    return;
  }
  data_ = MakeTempDir("dcd");
  // Removed when the process ends.
  static const TRuntimeFolder runtime("dcr");
  runtime_ = runtime.Path();
  ::setenv("DICORUM_DATA", data_.c_str(), 1);
}

TIsolatedEnv::~TIsolatedEnv() {
  if (!borrowed_) RemoveTree(data_);
}

std::string BinDir() { return requireEnv("DICORUM_BIN_DIR"); }

// Starts argv[0] with standard input from `input` (-1: /dev/null) and standard
// output and error to `out` and `err`; returns the error number of the spawn.
static int spawnChild(const std::vector<std::string>& argv, int input, int out, int err,
                      pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Runs the program to its end; its standard output goes to a pipe that is
// collected, or, when `outFile` is open, straight into that file.
static TRunResult runCollecting(const std::vector<std::string>& argv, bool pumpLink, int outFile) {
  int out[2] = {-1, -1}, err[2];
  if ((outFile < 0 && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(err, O_CLOEXEC) != 0) {
    const int code = errno;
    if (out[0] >= 0) {
      ::close(out[0]);
      ::close(out[1]);
    }
    throw std::runtime_error(std::strerror(code));
  }
  pid_t pid = 0;
  const int rc = spawnChild(argv, -1, outFile < 0 ? out[1] : outFile, err[1], pid);
  if (out[1] >= 0) ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    if (out[0] >= 0) ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error(argv[0] + ": " + std::strerror(rc));
  }
  TRunResult result;
  bool outOpen = outFile < 0, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                     {errOpen ? err[0] : -1, POLLIN, 0},
                     {pumpLink ? LinkEventFd() : -1, POLLIN, 0}};
    // Woken by the child's output or by the link; link timers bound the wait.
    if (::poll(fds, 3, pumpLink ? NextTimerTimeout() : -1) < 0 && errno != EINTR) break;
    // As much as a pipe holds: a long output (a dump of a large dictionary)
    // then costs this reader a few system calls per pipe-full, not one per
    // page, and the child is not held up writing into a pipe read in pages.
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = ::read(i == 0 ? out[0] : err[0], buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.Out : result.Err).append(buffer, size_t(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
    if (pumpLink) pump();
  }
  if (out[0] >= 0) ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TRunResult Run(const std::vector<std::string>& argv, bool pumpLink) {
  return runCollecting(argv, pumpLink, -1);
}

TRunResult RunToFile(const std::vector<std::string>& argv, const std::string& outPath,
                     bool pumpLink) {
  const TFd file(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.Get() < 0) throw std::runtime_error(outPath + ": " + std::strerror(errno));
  return runCollecting(argv, pumpLink, file.Get());
}

// The command line with these arguments.
static std::vector<std::string> cliArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BinDir() + "/scrivano-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TRunResult RunCli(const std::vector<std::string>& args, bool pumpLink) {
  return Run(cliArgv(args), pumpLink);
}

TRunResult RunCliToFile(const std::vector<std::string>& args, const std::string& outPath,
                        bool pumpLink) {
  return RunToFile(cliArgv(args), outPath, pumpLink);
}

TChild::TChild(const std::vector<std::string>& argv, bool pipeInput) {
  int in[2] = {-1, -1}, out[2], err[2];
  if ((pipeInput && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::strerror(errno));
  }
  const int rc = spawnChild(argv, in[0], out[1], err[1], pid_);
  for (int fd : {in[0], out[1], err[1]}) {
    if (fd >= 0) ::close(fd);
  }
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error(argv[0] + ": " + std::strerror(rc));
  }
}

TChild::~TChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

// One poll over both outputs; false on time-out or when both have ended.
bool TChild::readSome(int timeoutMs) {
  if (out_ < 0 && err_ < 0) return false;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return false;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? out_ : err_;
    if (fds[i].revents == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? result_.Out : result_.Err).append(buffer, size_t(n));
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  return true;
}

bool TChild::ReadUntil(const std::string& text, bool fromError) {
  const std::string& stream = fromError ? result_.Err : result_.Out;
  while (stream.find(text) == std::string::npos) {
    if ((fromError ? err_ : out_) < 0 || !readSome(-1)) return false;
  }
  return true;
}

void TChild::WriteInput(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    done += size_t(n);
  }
}

void TChild::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void TChild::Signal(int signal) { ::kill(pid_, signal); }

TRunResult TChild::Finish(int limitMs) {
  CloseInput();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool killed = false;
  while (out_ >= 0 || err_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !readSome(int(left))) {
      if (out_ < 0 && err_ < 0) break;
      if (std::chrono::steady_clock::now() < deadline) continue;
      ::kill(pid_, SIGKILL);
      killed = true;
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result_.ExitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result_;
}

pid_t StartServiceStaying() {
  const std::string program = BinDir() + "/Dicorum";
  const std::string data = requireEnv("DICORUM_DATA");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (data + "/stay.log").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/stay"), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(program + ": " + std::strerror(rc));
  // The window appears when the service is ready: woken by its title file,
  // giving up if the process ends.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int code = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(code));
  }
  const TWindowWait outcome = WaitForWindow(
      LinkProtocol::ManagerWindowClass, LinkProtocol::ManagerWindowTitle, pidfd, 10000, nullptr);
  ::close(pidfd);
  if (outcome == TWindowWait::kFound) return pid;
  if (outcome == TWindowWait::kProcessEnded) {
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("Dicorum ended early");
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  throw std::runtime_error("Dicorum showed no window");
}

bool WaitServiceGone(int ms) {
  // Woken when the service withdraws its window (its title file goes) or
  // when a connection to it closes; link messages meanwhile are answered.
  TLinkFolderWatch watch;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    watch.Drain();
    if (!findService()) return true;
    pump();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return !findService();
    const int timer = NextTimerTimeout();
    pollfd fds[2] = {{watch.Fd(), POLLIN, 0}, {LinkEventFd(), POLLIN, 0}};
    ::poll(fds, 2, timer >= 0 && timer < left ? timer : static_cast<int>(left));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace test_support
