// Dicorum through the link, with the real program and a client process:
//  - Seek and Next on a cursor over three dictionaries of 200,000 entries
//    each, against an empty remote call (SetTitleLocale answers nothing);
//  - a rebuild that applies 1,000 changes to a 200,000-entry dictionary,
//    against compiling the same 200,000 entries from memory;
//  - the service's anonymous memory with the three dictionaries open and
//    walked end to end, against the same service with none open.
// Ratios are reported as counters ("x_empty_call", "x_compile").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "dictionary/DicCompiler.h"
#include "dictionary/tests/DicFixture.h"
#include "link/RemoteMethods.h"
#include "tests/service/ServiceClient.h"

namespace {

using svctest::TClient;
using svctest::TProxy;

// Builds one shared World on first use: three generated 200,000-entry dictionaries for cursor work
// and a fourth for rebuilds, a service process on that folder, and client proxies for a base set
// with its bases and cursor plus a separate rebuild set. Benchmarks run in registration order, and
// later ones divide by times that earlier ones store, so that order matters.
constexpr size_t kEntries = 200000;
constexpr int kChanges = 1000;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Anonymous resident memory of a process (heap and other private mappings).
double AnonMiB(pid_t pid) {
  // RssAnon is given in kB; the number after the 8-character key is parsed (stod skips the spaces
  // and stops at " kB") and divided by 1024, so "RssAnon:  20480 kB" gives 20.0; -1 means the line
  // was not found.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
  return -1;
}

struct World {
  svctest::TDataFolder data;
  std::unique_ptr<svctest::TServiceProcess> service;
  std::unique_ptr<TClient> client;
  std::unique_ptr<TProxy> set;
  std::vector<std::unique_ptr<TProxy>> bases;
  std::unique_ptr<TProxy> cursor;
  std::unique_ptr<TProxy> rebuild_set;
  std::unique_ptr<TProxy> rebuild_base;
  std::vector<dicfixture::TEntry> rebuild_entries;
  std::vector<std::u16string> seek_texts;
  double anon_none = 0;
  double empty_call_s = 0;

  World() {
    svctest::UseOwnRuntimeFolder();
    for (int d = 0; d < 3; ++d) {
      const auto entries = dicfixture::GeneratedEntries(kEntries, 11 + d);
      dicfixture::WriteDictionary(data.DicPath("b" + std::to_string(d) + ".dic"), entries);
      // Every 997th title, cut to 3 to 6 characters by i % 4: 201 seek texts per dictionary, 603
      // in all; i = 997 keeps 4 characters.
      for (size_t i = 0; i < entries.size(); i += 997)
        seek_texts.push_back(entries[i].Title.substr(0, 3 + i % 4));
    }
    rebuild_entries = dicfixture::GeneratedEntries(kEntries, 99);
    dicfixture::WriteDictionary(data.DicPath("r.dic"), rebuild_entries);
    // A fixed seed shuffles seeks across dictionaries and positions while repeating identically
    // from run to run.
    std::shuffle(seek_texts.begin(), seek_texts.end(), std::mt19937(5));

    service =
        std::make_unique<svctest::TServiceProcess>(data.Dir(), std::vector<std::string>{"/stay"});
    client = std::make_unique<TClient>(service->Window());
    set = client->NewBaseSet();
    // Baseline memory is read once the base set exists but before any dictionary is opened.
    anon_none = AnonMiB(service->Pid());
    for (int d = 0; d < 3; ++d)
      bases.push_back(TClient::OpenBase(*set, u"b" + Utf8ToWide(std::to_string(d)) + u".dic"));
    cursor = TClient::NewCursor(*set);
    rebuild_set = client->NewBaseSet();
    rebuild_base = TClient::OpenBase(*rebuild_set, u"r.dic");
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void EmptyCall(TProxy& base) {
  base.Args();
  base.Call(LinkMsg::SetTitleLocale);
}

void BM_EmptyRemoteCall(benchmark::State& state) {
  World& w = TheWorld();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) EmptyCall(*w.bases[0]);
  // Google Benchmark may call this function more than once while sizing the iteration count; the
  // last call leaves the per-call time used by the cursor ratios.
  w.empty_call_s = Seconds(std::chrono::steady_clock::now() - start) / state.iterations();
}
BENCHMARK(BM_EmptyRemoteCall)->Unit(benchmark::kMicrosecond);

void BM_CursorNext(benchmark::State& state) {
  World& w = TheWorld();
  TClient::Move(*w.cursor, LinkMsg::First);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!TClient::Move(*w.cursor, LinkMsg::Next)) TClient::Move(*w.cursor, LinkMsg::First);
  const double each = Seconds(std::chrono::steady_clock::now() - start) / state.iterations();
  // Ratio to an empty call: 30 µs per Next against 10 µs per empty call gives 3.
  state.counters["x_empty_call"] = each / w.empty_call_s;
}
BENCHMARK(BM_CursorNext)->Unit(benchmark::kMicrosecond);

void BM_CursorSeek(benchmark::State& state) {
  World& w = TheWorld();
  size_t i = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) TClient::Seek(*w.cursor, w.seek_texts[i++ % w.seek_texts.size()]);
  const double each = Seconds(std::chrono::steady_clock::now() - start) / state.iterations();
  state.counters["x_empty_call"] = each / w.empty_call_s;
}
BENCHMARK(BM_CursorSeek)->Unit(benchmark::kMicrosecond);

double g_compile_s = 0;

void BM_CompileFromMemory(benchmark::State& state) {
  World& w = TheWorld();
  const std::string path = w.data.Dir() + "/compiled.dic";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A fresh compiler per iteration writes all 200,000 entries to the same path; the file is
    // removed after the loop.
    TVocabCompiler compiler;
    compiler.Open(path);
    for (const auto& e : w.rebuild_entries) compiler.AddEntry(e.Title, e.Body);
    compiler.Close();
  }
  g_compile_s = Seconds(std::chrono::steady_clock::now() - start) / state.iterations();
  ::unlink(path.c_str());
}
BENCHMARK(BM_CompileFromMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Rebuild1000Changes(benchmark::State& state) {
  World& w = TheWorld();
  TProxy& base = *w.rebuild_base;
  std::mt19937 random(7);
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    // BeginUpdate and the Puts run with timing paused and outside the own clock, so only EndUpdate
    // is timed; titles drawn at random can repeat, so a round may touch fewer than 1,000 distinct
    // titles.
    state.PauseTiming();
    base.Args();
    base.Call(LinkMsg::BeginUpdate);
    for (int i = 0; i < kChanges; ++i) {
      const auto& e = w.rebuild_entries[random() % w.rebuild_entries.size()];
      // Bodies carry the round number, so each round writes content that differs from the previous
      // one.
      TClient::Put(base, e.Title, u"changed " + Utf8ToWide(std::to_string(round)));
    }
    ++round;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    base.Args();
    base.Call(LinkMsg::EndUpdate);
    total += Seconds(std::chrono::steady_clock::now() - start);
  }
  // Mean EndUpdate time over compile time: 0.6 s against 1.2 s gives 0.5.
  state.counters["x_compile"] = total / state.iterations() / g_compile_s;
}
BENCHMARK(BM_Rebuild1000Changes)->Unit(benchmark::kMillisecond)->Iterations(3);

// One walk over every title of the three dictionaries, then the memory.
void BM_WalkEndToEnd(benchmark::State& state) {
  World& w = TheWorld();
  int64_t moves = 0;
  for (auto _ : state) {
    TClient::Move(*w.cursor, LinkMsg::First);
    while (TClient::Move(*w.cursor, LinkMsg::Next)) ++moves;
  }
  // Sampled after the walk with all three dictionaries open; the delta against anon_none is the
  // memory they add.
  const double anon = AnonMiB(w.service->Pid());
  state.counters["titles"] = static_cast<double>(moves + 1);
  state.counters["anon_none_MiB"] = w.anon_none;
  state.counters["anon_open_MiB"] = anon;
  state.counters["anon_delta_MiB"] = anon - w.anon_none;
}
BENCHMARK(BM_WalkEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
