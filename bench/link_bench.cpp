// The link's cost against its baselines, measured in one run between the same
// two processes: this program and a copy of itself started with "--peer".
// - an empty remote call (send, answer, read status) against a raw ping-pong
//   of one byte over a Unix stream socket;
// - a call whose argument is a 1 MiB WideString that the callee reads,
//   against three memcpy of 1 MiB plus one empty call.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkShared.h"
#include "tests/support/RuntimeFolder.h"

extern char** environ;

namespace {

constexpr UINT kEmpty = 0x3101;       // no arguments, no results
constexpr UINT kReadString = 0x3102;  // reads WideString 1, answers Integer 2 = its length
constexpr UINT kRawMode = WM_USER + 10;
constexpr UINT kQuit = WM_USER + 11;
constexpr int kRawFd = 3;  // the peer's end of the raw socket pair
constexpr size_t kMiB = 1 << 20;

// --- the peer ---

class TBenchPeer : public TLinkObject {
 public:
  using TLinkObject::TLinkObject;
  void Dispatch(TMessage& m) override {
    switch (m.Msg) {
      case kEmpty:
        return;
      case kReadString: {
        std::u16string text = Transfer->ReadWideString(1);
        benchmark::DoNotOptimize(text.data());
        Transfer->ResetWrite();
        Transfer->WriteInteger(2, static_cast<int32_t>(text.size()));
        return;
      }
      case kRawMode:  // echo bytes until a 0 byte
        for (;;) {
          char byte;
          if (read(kRawFd, &byte, 1) != 1 || byte == 0) return;
          if (write(kRawFd, &byte, 1) != 1) return;
        }
      case kQuit:
        PostQuitMessage(0);
        return;
      default:
        TLinkObject::Dispatch(m);
    }
  }
};

int RunPeer() {
  auto peer = std::make_unique<TBenchPeer>(nullptr);
  printf("%d\n", peer->Handle);
  fflush(stdout);
  MSG msg;
  while (GetMessage(msg)) DispatchMessage(msg);
  return 0;
}

// --- the caller ---

struct Peer {
  pid_t pid = -1;
  HWND window = 0;
  int raw = -1;  // our end of the raw socket pair
};
Peer g_peer;
std::unique_ptr<TLinkObject> g_caller;

bool StartPeer() {
  int pair[2], out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], kRawFd);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char self[] = "/proc/self/exe";
  char flag[] = "--peer";
  char* argv[] = {self, flag, nullptr};
  int rc = posix_spawn(&g_peer.pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  close(out[1]);
  if (rc != 0) return false;
  g_peer.raw = pair[0];
  FILE* in = fdopen(out[0], "r");
  int handle = 0;
  bool ok = in != nullptr && fscanf(in, "%d", &handle) == 1;
  if (in != nullptr) fclose(in);
  g_peer.window = handle;
  return ok && handle > 0;
}

void StopPeer() {
  PostMessage(g_peer.window, kQuit, 0, 0);
  waitpid(g_peer.pid, nullptr, 0);
  close(g_peer.raw);
}

void BM_RawSocketRoundTrip(benchmark::State& state) {
  PostMessage(g_peer.window, kRawMode, 0, 0);
  char byte = 1;
  for (auto _ : state) {
    if (write(g_peer.raw, &byte, 1) != 1 || read(g_peer.raw, &byte, 1) != 1) {
      state.SkipWithError("raw socket failed");
      break;
    }
  }
  byte = 0;
  if (write(g_peer.raw, &byte, 1) != 1) state.SkipWithError("raw socket failed");
}

void BM_EmptyRemoteCall(benchmark::State& state) {
  for (auto _ : state) {
    g_caller->Transfer->ResetWrite();
    g_caller->Query(kEmpty);
  }
}

void BM_Memcpy3x1MiB(benchmark::State& state) {
  std::vector<char> a(kMiB, 'a'), b(kMiB), c(kMiB), d(kMiB);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), kMiB);
    benchmark::ClobberMemory();
    memcpy(c.data(), b.data(), kMiB);
    benchmark::ClobberMemory();
    memcpy(d.data(), c.data(), kMiB);
    benchmark::ClobberMemory();
  }
}

void BM_WideString1MiBCall(benchmark::State& state) {
  const std::u16string text(kMiB / 2, u'x');
  for (auto _ : state) {
    g_caller->Transfer->ResetWrite();
    g_caller->Transfer->WriteWideString(1, text);
    g_caller->Query(kReadString);
    if (g_caller->Transfer->ReadInteger(2) != static_cast<int32_t>(text.size())) {
      state.SkipWithError("wrong answer");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

// The machine is shared: the median of several runs makes the ratios steadier.
BENCHMARK(BM_RawSocketRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EmptyRemoteCall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy3x1MiB)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WideString1MiBCall)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median real time per iteration of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred)
        ns_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Ns(const std::string& name) const {
    auto it = ns_.find(name);
    return it == ns_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--peer") == 0) return RunPeer();
  benchmark::Initialize(&argc, argv);
  // The caller and its peer meet in a runtime folder of their own.
  test_support::TRuntimeFolder runtime_folder("link-bench-run");
  if (!StartPeer()) {
    fprintf(stderr, "link_bench: cannot start the peer process\n");
    return 1;
  }
  g_caller = std::make_unique<TLinkObject>(nullptr);
  g_caller->Peer = g_peer.window;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_caller.reset();
  StopPeer();

  double raw = reporter.Ns("BM_RawSocketRoundTrip");
  double empty = reporter.Ns("BM_EmptyRemoteCall");
  double copies = reporter.Ns("BM_Memcpy3x1MiB");
  double wide = reporter.Ns("BM_WideString1MiBCall");
  if (raw > 0 && empty > 0)
    printf("empty remote call / raw socket round trip: %.0f ns / %.0f ns = %.2f (target <= 2.5)\n",
           empty, raw, empty / raw);
  if (wide > 0 && copies > 0 && empty > 0)
    printf(
        "1 MiB WideString call / (3 x memcpy 1 MiB + empty call): %.0f ns / %.0f ns = %.2f "
        "(target <= 1)\n",
        wide, copies + empty, wide / (copies + empty));
  benchmark::Shutdown();
  return 0;
}
