// Many clients at once for a long while: 8 client processes make their calls
// (lookups, seeks, batch reads, the title list's moves) while a ninth
// compiles new generations into the dictionary they read and one of the
// eight is stopped and resumed in the middle. No call may fail or get
// another's answer, every batch must come whole from one generation, and the
// service's descriptors and memory must come back to where they started.
//
// `make test` runs a reduced size; DICORUM_SOAK_CALLS sets the number of
// calls in all (the benchmark run uses 100000).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

constexpr int kClients = 8;
constexpr int kTitles = 2000;

std::string Source(int generation) {
  std::string text = Format(
      "<dictionary><info><filename>soak.dic</filename><name>Soak</name>"
      "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>\r\n");
  for (int i = 0; i < kTitles; ++i)
    text +=
        Format("<entry><title>t%05d</title><body>g%d t%05d</body></entry>\r\n", i, generation, i);
  return text + "</data></dictionary>\r\n";
}

// Starts a program with its standard output on a pipe (*out_fd); with
// `in_fd`, its standard input too (the writing end in *in_fd).
pid_t Spawn(const std::vector<std::string>& args, int* out_fd, bool quiet = false,
            int* in_fd = nullptr) {
  int out[2];
  int in[2] = {-1, -1};
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  if (in_fd != nullptr) {
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (in_fd != nullptr) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, strings[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  *out_fd = out[0];
  if (in_fd != nullptr) {
    ::close(in[0]);
    *in_fd = in[1];
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The service's open descriptors and resident memory (KiB).
struct TUsage {
  size_t Fds = 0;
  long RssKiB = 0;
};
TUsage UsageOf(pid_t pid) {
  TUsage usage;
  // A descriptor that closes while it is looked at (the runtime's own, of a
  // moment) does not count.
  for (const auto& entry :
       std::filesystem::directory_iterator(Format("/proc/%d/fd", static_cast<int>(pid)))) {
    std::error_code ec;
    if (!std::filesystem::read_symlink(entry.path(), ec).empty()) ++usage.Fds;
  }
  std::ifstream status(Format("/proc/%d/status", static_cast<int>(pid)));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) usage.RssKiB = std::atol(line.c_str() + 6);
  return usage;
}

std::string FdList(pid_t pid) {
  std::string list;
  for (const auto& entry :
       std::filesystem::directory_iterator(Format("/proc/%d/fd", static_cast<int>(pid)))) {
    std::error_code ec;
    list += entry.path().filename().string() + " -> " +
            std::filesystem::read_symlink(entry.path(), ec).string() + "\n";
  }
  return list;
}

size_t SocketCount(pid_t pid) {
  size_t sockets = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(Format("/proc/%d/fd", static_cast<int>(pid)))) {
    std::error_code ec;
    sockets += std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0;
  }
  return sockets;
}

class SoakTest : public ServiceTest {
 protected:
  std::string Bin(const char* name) const {
    return std::string(std::getenv("DICORUM_BIN_DIR")) + "/" + name;
  }
  // One compile of a generation through the command line, as a user would;
  // StartCompile returns at once, FinishCompile waits for it.
  pid_t StartCompile(int generation) {
    const std::string source = data_.Dir() + Format("/gen%d.qds", generation);
    std::ofstream(source, std::ios::binary) << Source(generation);
    int out = -1;
    const pid_t cli = Spawn({Bin("scrivano-cli"), "compile", source}, &out, true);
    ::close(out);
    return cli;
  }
  void FinishCompile(pid_t cli) { EXPECT_EQ(ExitStatus(cli), 0) << "a compile failed"; }
  void Compile(int generation) { FinishCompile(StartCompile(generation)); }
  // The clients' round: each makes calls / kClients calls; the compiles run
  // meanwhile and the first client is stopped for a while in the middle.
  void Round(int calls, int first_generation) {
    std::vector<pid_t> clients;
    std::vector<int> outs, ins;
    for (int i = 0; i < kClients; ++i) {
      int out = -1, in = -1;
      clients.push_back(
          Spawn({Bin("service_test_peer"), "--soak", std::to_string(calls / kClients),
                 std::to_string(first_generation * 100 + i), "soak.dic", std::to_string(kTitles)},
                &out, false, &in));
      char ready[6] = {};
      EXPECT_EQ(::read(out, ready, 6), 6);
      outs.push_back(out);
      ins.push_back(in);
    }
    Compile(first_generation);
    // Stopped for a moment, well inside the service's check period, while a
    // compile runs: the service's notices to it wait, then go on.
    const pid_t compile = StartCompile(first_generation + 1);
    ASSERT_EQ(::kill(clients[0], SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(clients[0], SIGCONT), 0);
    FinishCompile(compile);
    Compile(first_generation + 2);
    // Every client has made its calls (or failed); then they release
    // their objects and leave.
    for (size_t i = 0; i < clients.size(); ++i) {
      char done[5] = {};
      ::read(outs[i], done, 5);
      ::close(ins[i]);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      EXPECT_EQ(ExitStatus(clients[i]), 0) << "client " << i;
      ::close(outs[i]);
    }
  }
};

TEST_F(SoakTest, ClientsCallOnWhileTheDictionaryIsRecompiled) {
  const char* size = std::getenv("DICORUM_SOAK_CALLS");
  const int calls = size != nullptr ? std::atoi(size) : 8000;
  ::setenv("DICORUM_DATA", data_.Dir().c_str(), 1);
  Start();
  auto holder = NewClient();  // keeps the service up between the rounds
  Compile(1);
  // A first, small round brings the service to its working size.
  Round(kClients * 50, 2);
  // The service drops a connection when it reads the end of it, which may
  // come after the calls of another client: the holder's calls let it run
  // until only the listener and the holder's connection are left (or for
  // 20 s, a bound for a test that fails, not a speed).
  auto settled = [&](size_t fds) {
    auto set = holder->NewBaseSet();
    for (int i = 0; i < 2000 && (SocketCount(service_->Pid()) != 2 ||
                                 (fds != 0 && UsageOf(service_->Pid()).Fds != fds));
         ++i) {
      TClient::GetFileList(*set);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holder->FreeBaseSet(*set);
    return UsageOf(service_->Pid());
  };
  const TUsage before = settled(0);
  Round(calls, 5);
  const TUsage after = settled(before.Fds);
  EXPECT_EQ(after.Fds, before.Fds) << FdList(service_->Pid());
  // Memory the allocator keeps for reuse is allowed, growth with the calls
  // is not. Under AddressSanitizer freed memory waits in its quarantine
  // (LeakSanitizer checks the service's leaks there instead).
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(after.RssKiB, before.RssKiB + 4096) << before.RssKiB << " KiB before";
#endif
  EXPECT_EQ(service_->ErrorOutput().find("Error"), std::string::npos) << service_->ErrorOutput();
  holder->Disconnect();
}

}  // namespace
}  // namespace svctest
