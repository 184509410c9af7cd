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
// the compiled dictionary, its output to a file, against reading every entry,
// rendering it as source text and writing that to a file in one process (the
// two files must be equal). And a word list: 175,000 short entries of a
// German-English list in title order, compiled through the service against
// parsing and compiling it in one process. And an Apply of 10,000 updates to
// the 200,000-entry dictionary through the service (one bracket, the updates
// sent in batches) against that rebuild alone in one process (the old file
// merged with the sorted updates through the compiler).
//
// The compile, the dump and the Apply, and their baselines, run in three
// placements: free; every process on one CPU; free while another process
// keeps one CPU busy (a desktop doing something else). The soak test runs in
// full size as one more case. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Where the processes run. 0: free; 1: all on CPU 0 (TOneCpu); 2: free,
// while a process that spins keeps one CPU busy.
class TPlacement {
 public:
  explicit TPlacement(int64_t placement) : pin_(placement == 1) {
    if (placement != 2) return;
    spinner_ = ::fork();
    if (spinner_ == 0) {
      // Spins until it is killed; the asm keeps the loop from being removed.
      for (;;) asm volatile("" ::: "memory");
    }
  }
  ~TPlacement() {
    if (spinner_ <= 0) return;
    ::kill(spinner_, SIGKILL);
    ::waitpid(spinner_, nullptr, 0);
  }
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;

 private:
  TOneCpu pin_;
  pid_t spinner_ = -1;
};

const char* placementName(int64_t placement) {
  return placement == 0 ? "free" : placement == 1 ? "one CPU" : "one CPU busy";
}

void setCounters(benchmark::State& state) {
  state.counters["entries/s"] = benchmark::Counter(double(kEntries) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  state.counters["MB"] = double(fixture().bytes) / 1e6;
}

// range(0): 1 = compressed; range(1): the placement (TPlacement).
void BM_CliCompile(benchmark::State& state) {
  Fixture& f = fixture();
  const bool compressed = state.range(0) != 0;
  const std::string dic = f.env->DicFolder() + (compressed ? "/benchz.dic" : "/bench.dic");
  // The service of an earlier case must not serve this one on its CPUs.
  WaitServiceGone();
  TPlacement placement(state.range(1));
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

// scrivano-cli compile of the word list; range(0): the placement.
void BM_CliCompileWordList(benchmark::State& state) {
  Fixture& f = fixture();
  WaitServiceGone();
  TPlacement placement(state.range(0));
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

// The uncompressed dictionary compiled above (compiled now when this case
// runs alone); false when it cannot be made.
bool ensureBenchDic() {
  Fixture& f = fixture();
  return std::filesystem::exists(f.env->DicFolder() + "/bench.dic") ||
         RunCli({"compile", f.source}).ExitCode == 0;
}

// Where the dump and its baseline write their source text (in the data
// folder, as a user's `dump bench.dic > bench-dump.qds` would).
std::string dumpPath() { return fixture().env->Data() + "/bench-dump.qds"; }
std::string inProcessDumpPath() { return fixture().env->Data() + "/bench-inprocess.qds"; }

// scrivano-cli dump of the uncompressed dictionary compiled above, its
// standard output a file; range(0): the placement.
void BM_CliDump(benchmark::State& state) {
  fixture();  // the runtime folder before this process looks for a service
  WaitServiceGone();
  if (!ensureBenchDic()) {
    state.SkipWithError("cannot compile the dictionary to dump");
    return;
  }
  TPlacement placement(state.range(0));
  for (auto _ : state) {
    const TRunResult run = RunCliToFile({"dump", "bench.dic"}, dumpPath());
    if (run.ExitCode != 0) {
      state.SkipWithError(run.Err.c_str());
      break;
    }
  }
  WaitServiceGone();
  state.counters["out_MB"] = double(std::filesystem::file_size(dumpPath())) / 1e6;
}

// A file written as a one-process dumper writes it: 64 KiB at a time.
class TFileOutput {
 public:
  explicit TFileOutput(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd_ < 0) RaiseLastOSError();
  }
  ~TFileOutput() { ::close(fd_); }
  TFileOutput(const TFileOutput&) = delete;
  TFileOutput& operator=(const TFileOutput&) = delete;
  std::string& Buffer() { return buffer_; }
  // Writes the buffer when it holds 64 KiB, or at once with `all`.
  void Flush(bool all = false) {
    if (!all && buffer_.size() < kFlushSize) return;
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno != EINTR) RaiseLastOSError();
      if (n > 0) done += size_t(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushSize = size_t{64} * 1024;
  int fd_;
  std::string buffer_;
};

// The dump's baseline: every title and body, in this process, rendered as
// source text the way the dump renders them (head and tail included) and
// written to a file; range(0): the placement. The file must equal the dump's
// byte for byte, or the two did not do the same work.
void BM_ReadAllInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  if (!ensureBenchDic()) {
    state.SkipWithError("cannot compile the dictionary to read");
    return;
  }
  TPlacement placement(state.range(0));
  for (auto _ : state) {
    TDicTable table;
    table.FileName = f.env->DicFolder() + "/bench.dic";
    table.Open();
    TSourceStyle style;
    style.TitleLocale = table.TitleLocale();
    style.BodyLocale = table.BodyLocale();
    TFileOutput output(inProcessDumpPath());
    WriteSourceHeader({u"bench.dic", table.DicName(), table.ShortName(), table.Description(),
                       int32_t(table.TitleLocale()), int32_t(table.BodyLocale()),
                       table.IsProtected() != 0, table.IsCompressed() != 0},
                      output.Buffer());
    for (table.First(); !table.Eof(); table.Next()) {
      AppendEntrySource(style, table.Title(), table.Body(), output.Buffer());
      output.Flush();
    }
    output.Buffer() += "</data>\r\n</dictionary>\r\n";
    output.Flush(true);
  }
  if (std::filesystem::exists(dumpPath()) &&
      ReadFile(dumpPath()) != ReadFile(inProcessDumpPath())) {
    state.SkipWithError("the dump's file differs from the baseline's");
  }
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

// (a): one parse and the compiler, in this process; range(1): the placement.
void BM_ParseAndCompileInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  TPlacement placement(state.range(1));
  for (auto _ : state)
    ParseAndCompile(f.Source(state.range(0) != 0), f.env->Data() + "/inprocess.dic");
  setCounters(state);
}

// The word list's baseline: what a compiler of one process does with it.
void BM_ParseAndCompileWordListInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  TPlacement placement(state.range(0));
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

constexpr int kUpdates = 10000;

// The editor's pending updates: every 20th title of the dictionary with a
// new body, in title order (as the updates window sorts them).
std::vector<TEntryPut> applyUpdates() {
  std::vector<TEntryPut> updates;
  for (int i = 0; i < kUpdates; ++i)
    updates.push_back({Utf8ToWide(Format("word%06d", i * (kEntries / kUpdates))),
                       u"\x06n\x06 an updated sense of the word"});
  return updates;
}

// A fresh copy of the 200,000-entry dictionary to apply the updates to.
bool copyForApply(const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(fixture().env->DicFolder() + "/bench.dic", to,
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// Apply through the service as the editor does it with the batch put: one
// bracket, the updates in batches, then the rebuild; range(0): the placement.
void BM_Apply(benchmark::State& state) {
  fixture();  // the runtime folder before this process looks for a service
  WaitServiceGone();
  if (!ensureBenchDic()) {
    state.SkipWithError("cannot compile the dictionary to update");
    return;
  }
  const std::vector<TEntryPut> updates = applyUpdates();
  TPlacement placement(state.range(0));
  TBaseClient client;
  client.ConnectService(binDir() + "/client_bench");
  TVocabBaseSet* set = client.VocabMan->NewBaseSet();
  for (auto _ : state) {
    state.PauseTiming();
    if (!copyForApply(fixture().env->DicFolder() + "/apply.dic")) {
      state.SkipWithError("cannot copy the dictionary");
      break;
    }
    TVocabBase* base = set->OpenBase(u"apply.dic");
    state.ResumeTiming();
    base->BeginUpdate();
    const TPutResult result = base->PutEntries(updates);
    base->EndUpdate();
    state.PauseTiming();
    set->CloseBase(base);
    if (result.Taken != updates.size()) state.SkipWithError(result.Message.c_str());
    state.ResumeTiming();
  }
  client.VocabMan->FreeBaseSet(set);
  client.DisconnectService();
  WaitServiceGone();
}

// The rebuild alone, in this process: the old file merged with the sorted
// updates through the compiler, as the service's rebuild merges them.
void BM_RebuildInProcess(benchmark::State& state) {
  if (!ensureBenchDic()) {
    state.SkipWithError("cannot compile the dictionary to update");
    return;
  }
  const std::vector<TEntryPut> updates = applyUpdates();
  const std::string from = fixture().env->Data() + "/rebuild-from.dic";
  const std::string to = fixture().env->Data() + "/rebuild-to.dic";
  TPlacement placement(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    copyForApply(from);
    state.ResumeTiming();
    TDicTable reader;
    reader.FileName = from;
    reader.Open();
    TVocabCompiler compiler;
    compiler.SetTitleLocale(reader.TitleLocale());
    compiler.SetBodyLocale(reader.BodyLocale());
    compiler.Open(to);
    size_t u = 0;
    reader.First();
    while (!reader.Eof() || u < updates.size()) {
      const int c = reader.Eof()          ? 1
                    : u == updates.size() ? -1
                                          : CompareTitles(reader.Title(), updates[u].Title);
      if (c < 0) {
        compiler.AddEntry(reader.Title(), reader.Body());
        reader.Next();
      } else {
        compiler.AddEntry(updates[u].Title, updates[u].Body);
        if (c == 0) reader.Next();
        ++u;
      }
    }
    compiler.Close();
  }
}

// The soak test in full: 8 clients, 100,000 calls, a compiling ninth.
void BM_Soak(benchmark::State& state) {
  WaitServiceGone();
  ::setenv("DICORUM_SOAK_CALLS", "100000", 1);
  for (auto _ : state) {
    const TRunResult run = Run({binDir() + "/service_soak_test"});
    if (run.ExitCode != 0) {
      state.SkipWithError(("soak test failed: " + run.Out).c_str());
      break;
    }
  }
  ::unsetenv("DICORUM_SOAK_CALLS");
}

// Once each, timed by the clock, in the three placements.
void InThreePlacements(benchmark::internal::Benchmark* b) {
  b->DenseRange(0, 2)
      ->ArgName("placement")
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
}

BENCHMARK(BM_CliCompile)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"compressed", "placement"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CliCompileWordList)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("placement")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ParseAndCompileWordListInProcess)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("placement")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CliDump)->Apply(InThreePlacements);
BENCHMARK(BM_ReadAllInProcess)->Apply(InThreePlacements);
BENCHMARK(BM_Apply)->Apply(InThreePlacements);
BENCHMARK(BM_RebuildInProcess)->Apply(InThreePlacements);
BENCHMARK(BM_Soak)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseAndCompileInProcess)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"compressed", "placement"})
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
  for (const int64_t placement : {0, 1, 2}) {
    const std::string p = "/placement:" + std::to_string(placement);
    const std::string where = std::string(", ") + placementName(placement);
    for (const bool compressed : {false, true}) {
      const std::string z = compressed ? "1" : "0";
      PrintRatio(("compile of 200,000, " + std::string(compressed ? "compressed" : "uncompressed") +
                  where + " / parse + compile in one process")
                     .c_str(),
                 reporter.Ms("BM_CliCompile/compressed:" + z + p),
                 reporter.Ms("BM_ParseAndCompileInProcess/compressed:" + z + p), "<= 1.2");
    }
    PrintRatio(("dump of 200,000" + where + " / read + render in one process").c_str(),
               reporter.Ms("BM_CliDump" + p), reporter.Ms("BM_ReadAllInProcess" + p), "<= 1.2");
    PrintRatio(("Apply of 10,000 updates" + where + " / the rebuild alone").c_str(),
               reporter.Ms("BM_Apply" + p), reporter.Ms("BM_RebuildInProcess" + p), "<= 1.2");
  }
  for (const char* placement : {"0", "1"}) {
    const std::string suffix = std::string("/placement:") + placement;
    PrintRatio((std::string("compile, compressed / uncompressed") +
                (placement[0] == '1' ? ", one CPU" : ", free"))
                   .c_str(),
               reporter.Ms("BM_CliCompile/compressed:1" + suffix),
               reporter.Ms("BM_CliCompile/compressed:0" + suffix), "<= 1.5");
  }
  for (const int64_t placement : {0, 2}) {
    const std::string p = "/placement:" + std::to_string(placement);
    PrintRatio((std::string("word list of 175,000 entries, compile, ") + placementName(placement) +
                " / parse + compile in one process")
                   .c_str(),
               reporter.Ms("BM_CliCompileWordList" + p),
               reporter.Ms("BM_ParseAndCompileWordListInProcess" + p), "<= 1.0");
  }
  benchmark::Shutdown();
  return 0;
}
