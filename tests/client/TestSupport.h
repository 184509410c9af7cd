// Fixtures shared by the client's cross-process and end-to-end tests: a
// private runtime folder and data folder per test process (so parallel tests
// never share a service), the programs of the build, and child processes
// whose output is collected while this process keeps answering link messages.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// A fresh folder under /tmp (short paths: socket names must fit).
std::string MakeTempDir(const char* prefix);
// Removes a folder tree; errors are ignored.
void RemoveTree(const std::string& path);

// Set in the environment of a child process that ends itself: its
// TIsolatedEnv then uses the folders it inherited.
inline constexpr const char* kReuseFoldersEnv = "CLIENT_TEST_REUSE_FOLDERS";

// Points XDG_RUNTIME_DIR and DICORUM_DATA of this process (and of every
// child it starts) at fresh folders; removes them when destroyed.
class TIsolatedEnv {
 public:
  TIsolatedEnv();
  ~TIsolatedEnv();
  TIsolatedEnv(const TIsolatedEnv&) = delete;
  TIsolatedEnv& operator=(const TIsolatedEnv&) = delete;
  const std::string& Runtime() const { return runtime_; }
  const std::string& Data() const { return data_; }
  std::string DicFolder() const { return data_ + "/Dic"; }

 private:
  std::string runtime_;
  std::string data_;
  bool borrowed_ = false;
};

// The folder of the built programs ($DICORUM_BIN_DIR).
std::string BinDir();

struct TRunResult {
  int ExitCode = -1;  // -1 when killed by a signal
  std::string Out;
  std::string Err;
};

// Runs a program to its end and collects its standard output and error.
// With `pumpLink`, this process answers link messages meanwhile (it may be
// the peer the child talks to).
TRunResult Run(const std::vector<std::string>& argv, bool pumpLink = false);
// Runs <bin>/scrivano-cli with the arguments.
TRunResult RunCli(const std::vector<std::string>& args, bool pumpLink = false);
// The same with standard output written to the file `outPath` (created or
// emptied), as a shell's `> file` does; Out stays empty.
TRunResult RunToFile(const std::vector<std::string>& argv, const std::string& outPath,
                     bool pumpLink = false);
TRunResult RunCliToFile(const std::vector<std::string>& args, const std::string& outPath,
                        bool pumpLink = false);

// A program running as a child of this process, its standard streams on
// pipes, for tests that act while it runs (read part of its output, feed its
// input, send it a signal). Destroying it kills and reaps it if it still runs.
class TChild {
 public:
  // With `pipeInput` its standard input is a pipe that WriteInput feeds;
  // otherwise /dev/null.
  explicit TChild(const std::vector<std::string>& argv, bool pipeInput = false);
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads standard output and error (both, so that neither fills) until
  // standard output (or error, with `fromError`) holds `text`; false when
  // that stream ended first. It reads no further than that, so a program
  // that writes much more soon waits for the test.
  bool ReadUntil(const std::string& text, bool fromError = false);
  void WriteInput(const std::string& bytes);
  void CloseInput();
  void Signal(int signal);
  // Reads both outputs to their ends and reaps the program. A program that
  // has not ended after `limitMs` is killed (ExitCode -1): a guard against a
  // test that hangs, not a measure of speed.
  TRunResult Finish(int limitMs = 120000);
  const std::string& Out() const { return result_.Out; }

 private:
  bool readSome(int timeoutMs);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  TRunResult result_;
};

// Starts <bin>/Dicorum /stay as a child of this process (so it can be killed
// and reaped) and returns its pid once its manager window exists.
pid_t StartServiceStaying();
// Waits until the service's manager window is gone (the service ended);
// false when it is still there after `ms`.
bool WaitServiceGone(int ms = 10000);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace test_support
