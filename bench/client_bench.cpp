// The whole compile path: scrivano-cli compile of a generated 200,000-entry
// source (about 40 MB) into a new dictionary, uncompressed and compressed,
// with the processes free to run anywhere and with all of them on one CPU,
// against, in the same run:
// (a) parsing that source and compiling its entries with the compiler library
//     in one process, without the link;
// (b) 200,000 empty remote calls to the service (one per entry), on one CPU
//     and free.
// The parse alone and 200,000 InsertEntry calls into a discarded bracket are
// measured as well, for the breakdown. And the walk back: scrivano-cli dump of
// the compiled dictionary against reading every entry and rendering it as
// source text in one process, plus one empty remote call per call the walk
// needs (three per entry). And a word list: 175,000 short entries of a
// German-English list in title order, compiled through the service against
// parsing and compiling it in one process. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/BaseClientUnit.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "dictionary/LocaleUtils.h"
#include "source/Parser.h"
#include "source/SourceTags.h"
#include "tests/client/TestSupport.h"
#include "tools/BodyForm.h"

using namespace test_support;

namespace {

constexpr int kEntries = 200000;
constexpr int kWordListEntries = 175000;

std::string binDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// One private runtime and data folder, and the generated sources (the same
// entries, once uncompressed and once compressed), for the run.
struct Fixture {
  Fixture() {
    ::setenv("DICORUM_BIN_DIR", binDir().c_str(), 0);
    env = std::make_unique<TIsolatedEnv>();
    for (const bool compressed : {false, true}) {
      std::string text = Format(
          "<dictionary><info><filename>bench%s.dic</filename><name>Bench</name>"
          "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid>"
          "<compressed>%s</compressed></info><data>\r\n",
          compressed ? "z" : "", compressed ? "true" : "false");
      text.reserve(size_t(kEntries) * 210);
      for (int i = 0; i < kEntries; ++i) {
        text += Format(
            "<entry><title>word%06d</title><body><g>n</g> <d>1</d> the first sense of word "
            "number %d, with some text <d>2</d> a second sense <sm><tl>sample %d</tl> a usage "
            "sample for it</sm> <r>word%06d</r></body></entry>\r\n",
            (i * 7919) % kEntries, i, i, (i + 1) % kEntries);
      }
      text += "</data></dictionary>\r\n";
      const std::string path = env->Data() + (compressed ? "/benchz.qds" : "/bench.qds");
      WriteFile(path, text);
      (compressed ? compressedSource : source) = path;
      bytes = text.size();
    }
    wordList = env->Data() + "/wordlist.qds";
    WriteFile(wordList, WordListText());
  }

  // Titles of two to four syllables, some capitalised, some with umlauts
  // (in the title code page, 1252), in title order; bodies of a word class,
  // two translations and now and then an example.
  static std::string WordListText() {
    const char* consonants = "bcdfghklmnprstvwz";
    const char* vowels = "aeiou\xe4\xf6\xfc";
    const char* english[] = {"house", "home",  "tree",   "run",   "speak",
                             "light", "water", "strong", "small", "bridge"};
    const char* classes[] = {"n", "v", "adj", "adv", "m", "f"};
    std::mt19937 rng(5);
    const auto pick = [&rng](size_t n) { return size_t(rng() % n); };
    const auto less = [](const std::string& a, const std::string& b) {
      return CompareTitles(BytesToWide(1031, a), BytesToWide(1031, b)) < 0;
    };
    std::set<std::string, decltype(less)> titles(less);
    while (titles.size() < size_t(kWordListEntries)) {
      std::string title;
      for (size_t n = 2 + pick(3); n > 0; --n) {
        title += consonants[pick(17)];
        title += vowels[pick(8)];
        if (pick(2) == 0) title += consonants[pick(17)];
      }
      if (pick(10) < 3) title[0] = char(title[0] - 'a' + 'A');
      titles.insert(title);
    }
    std::string text =
        "<dictionary><info><filename>wordlist.dic</filename><name>Wordlist</name>"
        "<titlelangid>1031</titlelangid><bodylangid>1033</bodylangid></info><data>\r\n";
    for (const std::string& title : titles) {
      text += "<entry><title>" + title + "</title><body><g>" + classes[pick(6)] + "</g> " +
              english[pick(10)] + "; " + english[pick(10)];
      if (pick(10) < 3)
        text += std::string(" <sm><tl>") + title + " " + english[pick(10)] + "</tl> \\_ " +
                english[pick(10)] + "</sm>";
      text += "</body></entry>\r\n";
    }
    return text + "</data></dictionary>\r\n";
  }
  const std::string& Source(bool compressed) const {
    return compressed ? compressedSource : source;
  }
  std::unique_ptr<TIsolatedEnv> env;
  std::string source, compressedSource, wordList;
  size_t bytes = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Keeps this process, and the processes it starts meanwhile, on CPU 0.
class TOneCpu {
 public:
  explicit TOneCpu(bool on) : on_(on) {
    if (!on_) return;
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~TOneCpu() {
    if (on_) sched_setaffinity(0, sizeof saved_, &saved_);
  }

 private:
  bool on_;
  cpu_set_t saved_{};
};

void setCounters(benchmark::State& state) {
  state.counters["entries/s"] = benchmark::Counter(double(kEntries) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  state.counters["MB"] = double(fixture().bytes) / 1e6;
}

// range(0): 1 = compressed; range(1): 1 = every process on one CPU.
void BM_CliCompile(benchmark::State& state) {
  Fixture& f = fixture();
  const bool compressed = state.range(0) != 0;
  const std::string dic = f.env->DicFolder() + (compressed ? "/benchz.dic" : "/bench.dic");
  // The service of an earlier case must not serve this one on its CPUs.
  WaitServiceGone();
  TOneCpu pin(state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dic);
    state.ResumeTiming();
    const TRunResult run = RunCli({"compile", f.Source(compressed)});
    if (run.ExitCode != 0) {
      state.SkipWithError(run.Err.c_str());
      break;
    }
  }
  WaitServiceGone();
  setCounters(state);
}

// scrivano-cli compile of the word list, free.
void BM_CliCompileWordList(benchmark::State& state) {
  Fixture& f = fixture();
  WaitServiceGone();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(f.env->DicFolder() + "/wordlist.dic");
    state.ResumeTiming();
    const TRunResult run = RunCli({"compile", f.wordList});
    if (run.ExitCode != 0) {
      state.SkipWithError(run.Err.c_str());
      break;
    }
  }
  WaitServiceGone();
}

// scrivano-cli dump of the uncompressed dictionary compiled above, free.
void BM_CliDump(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string dic = f.env->DicFolder() + "/bench.dic";
  WaitServiceGone();
  if (!std::filesystem::exists(dic) && RunCli({"compile", f.source}).ExitCode != 0) {
    state.SkipWithError("cannot compile the dictionary to dump");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const TRunResult run = RunCli({"dump", "bench.dic"});
    if (run.ExitCode != 0) {
      state.SkipWithError(run.Err.c_str());
      break;
    }
    bytes = run.Out.size();
  }
  WaitServiceGone();
  state.counters["out_MB"] = double(bytes) / 1e6;
}

// The dump's baseline, first half: every title and body, in this process,
// rendered as source text the way the dump renders them.
void BM_ReadAllInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    TDicTable table;
    table.FileName = f.env->DicFolder() + "/bench.dic";
    table.Open();
    TSourceStyle style;
    style.TitleLocale = table.TitleLocale();
    style.BodyLocale = table.BodyLocale();
    const std::string titleOpen = TagText(27, true), titleClose = TagText(28, true);
    const std::string bodyOpen = TagText(29, true), bodyClose = TagText(30, true);
    const std::string entryOpen = TagText(25, true), entryClose = TagText(26, true);
    std::string out;
    for (table.First(); !table.Eof(); table.Next()) {
      out = entryOpen + titleOpen + TitleToSource(style, table.Title()) + titleClose + "\r\n" +
            bodyOpen + BodyToSource(style, table.Body()) + bodyClose + entryClose + "\r\n";
      bytes += out.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
}

// One parse of the source and the compiler, in this process.
void ParseAndCompile(const std::string& source, const std::string& dic) {
  struct Collector {
    std::vector<std::pair<std::u16string, std::u16string>> Entries;
    void Entry(const std::u16string& title, const std::u16string& body) {
      Entries.emplace_back(title, body);
    }
  };
  Collector collector;
  collector.Entries.reserve(kEntries);
  TFileParser parser(source);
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

// (a): one parse and the compiler, in this process.
void BM_ParseAndCompileInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    ParseAndCompile(f.Source(state.range(0) != 0), f.env->Data() + "/inprocess.dic");
  setCounters(state);
}

// The word list's baseline: what a compiler of one process does with it.
void BM_ParseAndCompileWordListInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) ParseAndCompile(f.wordList, f.env->Data() + "/inprocess-wordlist.dic");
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

// (b): 200,000 remote calls that the service answers without doing anything;
// range(0): 1 = both processes on one CPU.
void BM_EmptyRemoteCalls(benchmark::State& state) {
  Fixture& f = fixture();
  WaitServiceGone();
  TOneCpu pin(state.range(0) != 0);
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
// and without the rebuild; range(0): 1 = titles in order (a sorted source),
// 0 = in the generated source's scattered order.
void BM_InsertCalls(benchmark::State& state) {
  fixture();  // the runtime and dictionary folders, also when this case runs alone
  TBaseClient client;
  client.ConnectService(binDir() + "/client_bench");
  TVocabBaseSet* set = client.VocabMan->NewBaseSet();
  set->CreateBase(u"inserts.dic", 1033, 1033, false, false);
  TVocabBase* base = set->OpenBase(u"inserts.dic");
  const std::u16string body(180, u'x');
  for (auto _ : state) {
    base->BeginUpdate();
    for (int i = 0; i < kEntries; ++i) {
      const int n = state.range(0) != 0 ? i : (i * 7919) % kEntries;
      base->InsertEntry(Utf8ToWide(Format("word%06d", n)), body);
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

BENCHMARK(BM_CliCompile)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"compressed", "one_cpu"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CliCompileWordList)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseAndCompileWordListInProcess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CliDump)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadAllInProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseAndCompileInProcess)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("compressed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_EmptyRemoteCalls)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("one_cpu")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InsertCalls)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("sorted")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Keeps the real time of each case for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Ms(const std::string& name) const {
    for (const auto& [key, value] : ms_)
      if (key.rfind(name, 0) == 0) return value;
    return 0;
  }

 private:
  std::map<std::string, double> ms_;
};

void PrintRatio(const char* what, double value, double base, const char* target) {
  if (value > 0 && base > 0)
    printf("%s: %.0f ms / %.0f ms = %.2f (target %s)\n", what, value, base, value / base, target);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double calls = reporter.Ms("BM_EmptyRemoteCalls/one_cpu:1");
  for (const bool compressed : {false, true}) {
    const std::string z = compressed ? "1" : "0";
    const double in_process = reporter.Ms("BM_ParseAndCompileInProcess/compressed:" + z);
    for (const char* cpu : {"0", "1"}) {
      const double cli =
          reporter.Ms("BM_CliCompile/compressed:" + z + "/one_cpu:" + std::string(cpu));
      const std::string what = std::string("compile, ") +
                               (compressed ? "compressed" : "uncompressed") +
                               (cpu[0] == '1' ? ", one CPU" : ", free") +
                               " / (in-process parse + compile + empty calls on one CPU)";
      PrintRatio(what.c_str(), cli, in_process + calls, "<= 1.3");
    }
  }
  // Per entry the walk needs the move, the state pushed back with the notice
  // of the change, and the body.
  PrintRatio(
      "dump / (reading and rendering every entry in one process + 3 empty calls per entry, free)",
      reporter.Ms("BM_CliDump"),
      reporter.Ms("BM_ReadAllInProcess") + 3 * reporter.Ms("BM_EmptyRemoteCalls/one_cpu:0"),
      "<= 1.3");
  for (const char* cpu : {"0", "1"}) {
    const std::string suffix = std::string("/one_cpu:") + cpu;
    PrintRatio((std::string("compile, compressed / uncompressed") +
                (cpu[0] == '1' ? ", one CPU" : ", free"))
                   .c_str(),
               reporter.Ms("BM_CliCompile/compressed:1" + suffix),
               reporter.Ms("BM_CliCompile/compressed:0" + suffix), "<= 1.5");
  }
  PrintRatio("word list of 175,000 entries, compile free / parse + compile in one process",
             reporter.Ms("BM_CliCompileWordList"),
             reporter.Ms("BM_ParseAndCompileWordListInProcess"), "-");
  benchmark::Shutdown();
  return 0;
}
