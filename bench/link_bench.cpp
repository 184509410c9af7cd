// The link's cost against its baselines, measured in one run between the same
// two processes: this program and a copy of itself started with "--peer".
// - an empty remote call (send, answer, read status) against the best round
//   trip two processes can make on this machine: the fastest of a ping-pong
//   on a word of shared memory with both sides spinning, the same with each
//   side yielding the CPU while it waits, and one byte over a Unix stream
//   socket (blocking); and, for the floor of any link over sockets, one frame
//   (24 bytes) over a Unix stream socket with both sides polling it without
//   blocking;
// - a call whose argument is a 1 MiB WideString that the callee reads,
//   against three memcpy of 1 MiB plus one empty call.
// The ratios are printed at the end. Run it twice: free, and with both
// processes on one CPU (`taskset -c 0 link_bench`); the program says which.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
constexpr int kRawFd = 3;     // the peer's end of the raw socket pair
constexpr int kSharedFd = 4;  // the page both processes map for the ping-pong
constexpr size_t kMiB = 1 << 20;

// wParam of kRawMode: what the peer echoes until it is told to stop.
enum TRawMode : WPARAM { kSocketEcho = 0, kSpinEcho = 1, kYieldEcho = 2, kPolledSocketEcho = 3 };
constexpr size_t kFrameBytes = 24;

// The ping-pong page: the caller writes a number into `ping`, the peer copies
// it into `pong`; kStop ends the peer, after which the caller clears both.
// Each word has a cache line of its own.
constexpr uint32_t kStop = UINT32_MAX;
struct alignas(64) TPingPong {
  alignas(64) std::atomic<uint32_t> ping{0};
  alignas(64) std::atomic<uint32_t> pong{0};
};
TPingPong* g_page = nullptr;

TPingPong* MapPage(int fd) {
  void* p = mmap(nullptr, sizeof(TPingPong), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<TPingPong*>(p);
}

// One look's pause while waiting: spinning, or giving the CPU away.
void Pause(bool yield) {
  if (yield)
    sched_yield();
  else
    __builtin_ia32_pause();
}

bool OneCpu() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
}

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
      case kRawMode:
        if (m.WParam == kPolledSocketEcho) {  // echo frames until one of zeros
          for (;;) {
            char frame[kFrameBytes];
            while (recv(kRawFd, frame, sizeof frame, MSG_DONTWAIT) != ssize_t(sizeof frame)) {
            }
            if (send(kRawFd, frame, sizeof frame, 0) != ssize_t(sizeof frame) || frame[0] == 0)
              return;
          }
        }
        if (m.WParam == kSocketEcho) {  // echo bytes until a 0 byte
          for (;;) {
            char byte;
            if (read(kRawFd, &byte, 1) != 1 || byte == 0) return;
            if (write(kRawFd, &byte, 1) != 1) return;
          }
        }
        if (g_page == nullptr) g_page = MapPage(kSharedFd);
        if (g_page == nullptr) return;
        for (;;) {
          uint32_t n;
          while ((n = g_page->ping.load(std::memory_order_acquire)) ==
                 g_page->pong.load(std::memory_order_relaxed))
            Pause(m.WParam == kYieldEcho);
          g_page->pong.store(n, std::memory_order_release);
          if (n == kStop) return;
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
  const int shared = memfd_create("link-bench-ping-pong", MFD_CLOEXEC);
  if (shared < 0 || ftruncate(shared, sizeof(TPingPong)) != 0) return false;
  g_page = MapPage(shared);
  if (g_page == nullptr) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], kRawFd);
  posix_spawn_file_actions_adddup2(&actions, shared, kSharedFd);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The program's own path rather than /proc/self/exe, which under a tool
  // such as valgrind is the tool's.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char flag[] = "--peer";
  char* argv[] = {self.data(), flag, nullptr};
  int rc = posix_spawn(&g_peer.pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  close(out[1]);
  close(shared);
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
  PostMessage(g_peer.window, kRawMode, kSocketEcho, 0);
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

// Both polling the socket: the best round trip any link over sockets can make.
void BM_PolledSocketRoundTrip(benchmark::State& state) {
  if (OneCpu()) {
    state.SkipWithError("left out on one CPU");
    return;
  }
  PostMessage(g_peer.window, kRawMode, kPolledSocketEcho, 0);
  char frame[kFrameBytes] = {1};
  auto roundTrip = [&] {
    if (send(g_peer.raw, frame, sizeof frame, 0) != ssize_t(sizeof frame)) return false;
    while (recv(g_peer.raw, frame, sizeof frame, MSG_DONTWAIT) != ssize_t(sizeof frame)) {
    }
    return true;
  };
  for (auto _ : state) {
    if (!roundTrip()) {
      state.SkipWithError("raw socket failed");
      break;
    }
  }
  frame[0] = 0;
  if (!roundTrip()) state.SkipWithError("raw socket failed");
}

void SharedMemoryPingPong(benchmark::State& state, TRawMode mode) {
  PostMessage(g_peer.window, kRawMode, mode, 0);
  const bool yield = mode == kYieldEcho;
  uint32_t n = 0;
  for (auto _ : state) {
    n = n + 1 == kStop ? 1 : n + 1;
    g_page->ping.store(n, std::memory_order_release);
    while (g_page->pong.load(std::memory_order_acquire) != n) Pause(yield);
  }
  g_page->ping.store(kStop, std::memory_order_release);
  while (g_page->pong.load(std::memory_order_acquire) != kStop) Pause(yield);
  g_page->ping.store(0);
  g_page->pong.store(0);
}

// Both spinning: the best there is when the two run on different CPUs. On
// one CPU the waiter holds the CPU its peer needs for a whole time slice, so
// this case is left out there.
void BM_SharedMemorySpinRoundTrip(benchmark::State& state) {
  if (OneCpu()) {
    state.SkipWithError("left out on one CPU");
    return;
  }
  SharedMemoryPingPong(state, kSpinEcho);
}

void BM_SharedMemoryYieldRoundTrip(benchmark::State& state) {
  SharedMemoryPingPong(state, kYieldEcho);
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
BENCHMARK(BM_SharedMemorySpinRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SharedMemoryYieldRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSocketRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PolledSocketRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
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

  const char* placement = OneCpu() ? "one CPU" : "free";
  std::string best_name;
  double best = 0;
  for (const char* name :
       {"BM_SharedMemorySpinRoundTrip", "BM_SharedMemoryYieldRoundTrip", "BM_RawSocketRoundTrip"}) {
    const double ns = reporter.Ns(name);
    if (ns > 0 && (best == 0 || ns < best)) {
      best = ns;
      best_name = name + 3;
    }
  }
  double empty = reporter.Ns("BM_EmptyRemoteCall");
  double copies = reporter.Ns("BM_Memcpy3x1MiB");
  double wide = reporter.Ns("BM_WideString1MiBCall");
  if (best > 0 && empty > 0)
    printf(
        "%s: empty remote call / best round trip (%s): %.0f ns / %.0f ns = %.2f (target <= 1.5)\n",
        placement, best_name.c_str(), empty, best, empty / best);
  const double polled = reporter.Ns("BM_PolledSocketRoundTrip");
  if (polled > 0 && empty > 0)
    printf(
        "%s: empty remote call / socket round trip with both polling: %.0f ns / %.0f ns = %.2f\n",
        placement, empty, polled, empty / polled);
  if (wide > 0 && copies > 0 && empty > 0)
    printf(
        "%s: 1 MiB WideString call / (3 x memcpy 1 MiB + empty call): %.0f ns / %.0f ns = %.2f "
        "(target <= 1)\n",
        placement, wide, copies + empty, wide / (copies + empty));
  benchmark::Shutdown();
  return 0;
}
