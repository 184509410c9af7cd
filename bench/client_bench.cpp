// scrivano-cli compile of a generated 200,000-entry source (about 40 MB)
// against, in the same run, (a) parsing that source and compiling its entries
// with the compiler library in one process, without the link, and (b) 200,000
// empty remote calls to the service. The parse alone is measured as well, to
// show where the rest of the time goes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/BaseClientUnit.h"
#include "dictionary/DicCompiler.h"
#include "dictionary/LocaleUtils.h"
#include "source/Parser.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

constexpr int kEntries = 200000;

std::string binDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// One private runtime and data folder, and the generated source, for the run.
struct Fixture {
  Fixture() {
    ::setenv("DICORUM_BIN_DIR", binDir().c_str(), 0);
    env = std::make_unique<TIsolatedEnv>();
    source = env->Data() + "/bench.qds";
    std::string text =
        "<dictionary><info><filename>bench.dic</filename><name>Bench</name>"
        "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid>"
        "<compressed>true</compressed></info><data>\r\n";
    text.reserve(size_t(kEntries) * 210);
    for (int i = 0; i < kEntries; ++i) {
      text += Format(
          "<entry><title>word%06d</title><body><g>n</g> <d>1</d> the first sense of word "
          "number %d, with some text <d>2</d> a second sense <sm><tl>sample %d</tl> a usage "
          "sample for it</sm> <r>word%06d</r></body></entry>\r\n",
          (i * 7919) % kEntries, i, i, (i + 1) % kEntries);
    }
    text += "</data></dictionary>\r\n";
    WriteFile(source, text);
    bytes = text.size();
  }
  std::unique_ptr<TIsolatedEnv> env;
  std::string source;
  size_t bytes = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void setCounters(benchmark::State& state) {
  state.counters["entries/s"] = benchmark::Counter(double(kEntries) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  state.counters["MB"] = double(fixture().bytes) / 1e6;
}

void BM_CliCompile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string dic = f.env->DicFolder() + "/bench.dic";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dic);
    state.ResumeTiming();
    const TRunResult run = RunCli({"compile", f.source});
    if (run.ExitCode != 0) {
      state.SkipWithError(run.Err.c_str());
      break;
    }
  }
  setCounters(state);
}

// (a): one parse and the compiler, in this process.
void BM_ParseAndCompileInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string dic = f.env->Data() + "/inprocess.dic";
  struct Collector {
    std::vector<std::pair<std::u16string, std::u16string>> Entries;
    void Entry(const std::u16string& title, const std::u16string& body) {
      Entries.emplace_back(title, body);
    }
  };
  for (auto _ : state) {
    Collector collector;
    collector.Entries.reserve(kEntries);
    TFileParser parser(f.source);
    parser.OnEntry() = TEntryEvent::Of<&Collector::Entry>(&collector);
    parser.Parse();
    std::sort(collector.Entries.begin(), collector.Entries.end(),
              [](const auto& a, const auto& b) { return CompareTitles(a.first, b.first) < 0; });
    TVocabCompiler compiler;
    compiler.SetTitleLocale(uint32_t(parser.TitleLangId()));
    compiler.SetBodyLocale(uint32_t(parser.BodyLangId()));
    compiler.SetCompressed(parser.Compressed());
    compiler.Open(dic);
    for (const auto& [title, body] : collector.Entries) compiler.AddEntry(title, body);
    compiler.Close();
  }
  setCounters(state);
}

// The first pass alone (the syntax check), for the breakdown.
void BM_ParseOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    TFileParser parser(f.source);
    parser.Parse();
  }
  setCounters(state);
}

// (b): 200,000 remote calls that the service answers without doing anything.
void BM_EmptyRemoteCalls(benchmark::State& state) {
  Fixture& f = fixture();
  TBaseClient client;
  client.ConnectService(binDir() + "/client_bench");
  TVocabBaseSet* set = client.VocabMan->NewBaseSet();
  set->CreateBase(u"empty.dic", 1033, 1033, false, false);
  TVocabBase* base = set->OpenBase(u"empty.dic");
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) {
      base->Transfer->ResetWrite();
      base->Query(LinkMsg::SetTitleLocale);
    }
  }
  set->CloseBase(base);
  client.VocabMan->FreeBaseSet(set);
  client.DisconnectService();
  WaitServiceGone();
  (void)f;
  setCounters(state);
}

// 200,000 InsertEntry calls of the source's size inside one bracket that is
// then discarded: the link and the service's update table, without parsing
// and without the rebuild.
void BM_InsertCalls(benchmark::State& state) {
  TBaseClient client;
  client.ConnectService(binDir() + "/client_bench");
  TVocabBaseSet* set = client.VocabMan->NewBaseSet();
  set->CreateBase(u"inserts.dic", 1033, 1033, false, false);
  TVocabBase* base = set->OpenBase(u"inserts.dic");
  const std::u16string body(180, u'x');
  for (auto _ : state) {
    base->BeginUpdate();
    for (int i = 0; i < kEntries; ++i) {
      base->InsertEntry(Utf8ToWide(Format("word%06d", (i * 7919) % kEntries)), body);
    }
    base->DiscardChanges();
    base->EndUpdate();
  }
  set->CloseBase(base);
  client.VocabMan->FreeBaseSet(set);
  client.DisconnectService();
  WaitServiceGone();
  setCounters(state);
}

BENCHMARK(BM_CliCompile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseAndCompileInProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EmptyRemoteCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InsertCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
