// Compiled dictionaries: the compiler against memcpy + write of the same
// bytes, a compressed compile on the compiler's workers against one thread,
// the compression of one body against the library's one-shot call, Locate against std::lower_bound
// over the titles in memory, Next over the whole dictionary against iterating those titles, and the
// memory that opening a large dictionary takes. Each pair runs in the same process; the ratios are
// printed at the end.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dictionary/BZip2.h"
#include "dictionary/BodyCodec.h"
#include "dictionary/Collation.h"
#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "dictionary/tests/DicFixture.h"

namespace {

constexpr size_t kEntries = 1'000'000;

// Short bodies from a small pool, so that the input takes no memory per entry.
const std::vector<std::u16string>& BodyPool() {
  static const std::vector<std::u16string> pool = [] {
    static const char16_t* words[] = {u"house", u"tree",  u"river", u"stone", u"mountain",
                                      u"light", u"cloud", u"bread", u"road",  u"winter"};
    std::vector<std::u16string> bodies;
    for (size_t i = 0; i < 64; ++i) {
      bodies.push_back(std::u16string(u"\x06n\x06 ") + words[i % 10] + u", " + words[i / 10 % 10]);
    }
    return bodies;
  }();
  return pool;
}

// Everything the benchmarks share, built once.
struct Corpus {
  dicfixture::TTempDir dir;
  std::vector<std::u16string> titles = dicfixture::GeneratedTitles(kEntries, 99);
  std::string path = dir.Path("bench.dic");
  std::vector<size_t> probes;

  Corpus() {
    Compile(path);
    std::mt19937 random(5);
    for (int i = 0; i < 65536; ++i) probes.push_back(random() % titles.size());
  }

  void Compile(const std::string& file) const {
    TVocabCompiler compiler;
    compiler.Open(file);
    const auto& bodies = BodyPool();
    for (size_t i = 0; i < titles.size(); ++i) compiler.AddEntry(titles[i], bodies[i % 64]);
    compiler.Close();
  }
};

Corpus& GetCorpus() {
  static Corpus corpus;
  return corpus;
}

int64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return int64_t(in.tellg());
}

// "RssAnon" of /proc/self/status in KiB: memory that is not a file mapping.
long ProcStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

void BM_Compile(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  const std::string out = corpus.dir.Path("compiled.dic");
  for (auto _ : state) corpus.Compile(out);
  state.SetItemsProcessed(int64_t(state.iterations() * kEntries));
  state.SetBytesProcessed(state.iterations() * FileSize(out));
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same number of output bytes, copied into a buffer and written in
// 256 KiB pieces, then synced as the compiler does.
void BM_Compile_Baseline_MemcpyWrite(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  const std::string out = corpus.dir.Path("baseline.bin");
  const size_t total = size_t(FileSize(corpus.path));
  std::vector<char> source(1 << 20);
  for (size_t i = 0; i < source.size(); ++i) source[i] = char(i * 31);
  std::vector<char> buffer(262144);
  for (auto _ : state) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) state.SkipWithError("open failed");
    for (size_t done = 0; done < total;) {
      const size_t n = std::min(buffer.size(), total - done);
      std::memcpy(buffer.data(), source.data() + done % (source.size() - buffer.size()), n);
      if (::write(fd, buffer.data(), n) != ssize_t(n)) state.SkipWithError("write failed");
      done += n;
    }
    ::fsync(fd);
    ::close(fd);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kEntries));
  state.SetBytesProcessed(int64_t(state.iterations() * total));
}
BENCHMARK(BM_Compile_Baseline_MemcpyWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// A compressed dictionary of 5,000 entries with bodies of 100 bytes to a few
// kilobytes, most long enough to be compressed.
constexpr size_t kCompressedEntries = 5'000;

const std::vector<std::u16string>& LongBodyPool() {
  static const std::vector<std::u16string> pool = [] {
    static const char16_t* words[] = {u"house", u"tree",  u"river", u"stone", u"mountain",
                                      u"light", u"cloud", u"bread", u"road",  u"winter"};
    std::mt19937 random(11);
    std::vector<std::u16string> bodies;
    for (size_t i = 0; i < 64; ++i) {
      std::u16string body = u"\x06n\x06 ";
      const size_t length = 100 + random() % 4000;
      while (body.size() < length) {
        if (random() % 7 == 0) body += u"\x0B\x09ref\x09 sample\x0B ";
        body += words[random() % 10];
        body += u' ';
      }
      bodies.push_back(std::move(body));
    }
    return bodies;
  }();
  return pool;
}

void CompileCompressed(benchmark::State& state, unsigned threads) {
  Corpus& corpus = GetCorpus();
  const std::string out = corpus.dir.Path("compressed.dic");
  const auto& bodies = LongBodyPool();
  for (auto _ : state) {
    TVocabCompiler compiler;
    compiler.SetCompressed(true);
    compiler.SetCompressionThreads(threads);
    compiler.Open(out);
    for (size_t i = 0; i < kCompressedEntries; ++i) {
      compiler.AddEntry(corpus.titles[i * 37], bodies[i % 64]);
    }
    compiler.Close();
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(int64_t(state.iterations() * kCompressedEntries));
  state.SetBytesProcessed(state.iterations() * FileSize(out));
}

void BM_CompileCompressed(benchmark::State& state) {
  CompileCompressed(state, TVocabCompiler().CompressionThreads());
}
BENCHMARK(BM_CompileCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompileCompressed_Baseline_OneThread(benchmark::State& state) {
  CompileCompressed(state, 0);
}
BENCHMARK(BM_CompileCompressed_Baseline_OneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

// One body of a few hundred bytes, compressed as the compiler does, against
// libbz2's one-shot call, which sets up (and frees) its work arrays per call:
// a fresh megabyte from the kernel, zero-filled page by page, for every body.
const std::string& StoredSample() {
  static const std::string stored = [] {
    static const char16_t* words[] = {u"house", u"tree", u"river", u"stone", u"light"};
    std::u16string body = u"\x06n\x06 ";
    for (size_t i = 0; body.size() < 400; ++i) body += std::u16string(words[i * 7 % 5]) + u' ';
    return WideToStored(kDicDefaultLocale, kDicDefaultLocale, body);
  }();
  return stored;
}

void BM_CompressBody(benchmark::State& state) {
  const std::string& stored = StoredSample();
  for (auto _ : state) benchmark::DoNotOptimize(CompressString(stored));
  state.SetBytesProcessed(int64_t(state.iterations() * stored.size()));
}
BENCHMARK(BM_CompressBody);

void BM_CompressBody_Baseline_BuffToBuff(benchmark::State& state) {
  std::string stored = StoredSample();
  std::string out(stored.size() + stored.size() / 100 + 601, '\0');
  for (auto _ : state) {
    unsigned int length = unsigned(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, stored.data(), unsigned(stored.size()), 1, 0,
                                 0) != BZ_OK) {
      state.SkipWithError("compression failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * stored.size()));
}
BENCHMARK(BM_CompressBody_Baseline_BuffToBuff);

void BM_Locate(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  TDicTable table;
  table.FileName = corpus.path;
  table.Open();
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& title = corpus.titles[corpus.probes[i++ & 0xFFFF]];
    if (!table.Locate(title)) state.SkipWithError("title not found");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Locate);

void BM_Locate_Baseline_LowerBound(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  const auto less = [](const std::u16string& a, const std::u16string& b) {
    return CompareTitles(a, b) < 0;
  };
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& title = corpus.titles[corpus.probes[i++ & 0xFFFF]];
    auto it = std::lower_bound(corpus.titles.begin(), corpus.titles.end(), title, less);
    benchmark::DoNotOptimize(it);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Locate_Baseline_LowerBound);

void BM_Next(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  TDicTable table;
  table.FileName = corpus.path;
  table.Open();
  for (auto _ : state) {
    size_t sum = 0;
    table.First();
    while (!table.Eof()) {
      sum += table.Title().size();
      table.Next();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kEntries));
}
BENCHMARK(BM_Next)->Unit(benchmark::kMillisecond);

void BM_Next_Baseline_Vector(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  for (auto _ : state) {
    size_t sum = 0;
    for (const std::u16string& title : corpus.titles) sum += title.size() + title[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kEntries));
}
BENCHMARK(BM_Next_Baseline_Vector)->Unit(benchmark::kMillisecond);

// Opening allocates nothing per entry: the anonymous (non-file) memory that
// Open and a whole walk add, against the size of the mapped file.
void BM_OpenMemory(benchmark::State& state) {
  Corpus& corpus = GetCorpus();
  long open_kb = 0, walk_kb = 0;
  for (auto _ : state) {
    TDicTable table;
    table.FileName = corpus.path;
    const long before = ProcStatusKb("RssAnon");
    table.Open();
    open_kb = ProcStatusKb("RssAnon") - before;
    table.First();
    while (!table.Eof()) table.Next();
    walk_kb = ProcStatusKb("RssAnon") - before;
  }
  state.counters["file_KiB"] = double(FileSize(corpus.path) / 1024);
  state.counters["open_anon_KiB"] = double(open_kb);
  state.counters["walk_anon_KiB"] = double(walk_kb);
  state.counters["peak_rss_KiB"] = double(ProcStatusKb("VmHWM"));
}
BENCHMARK(BM_OpenMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints each benchmark's time against its baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        const std::string name = run.benchmark_name();
        times_[name.substr(0, name.find('/'))] =
            run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (ours / baseline, lower is better):\n");
    for (const auto& [name, seconds] : times_) {
      const size_t cut = name.find("_Baseline_");
      if (cut == std::string::npos) continue;
      const auto ours = times_.find(name.substr(0, cut));
      if (ours == times_.end() || seconds <= 0) continue;
      std::printf("  %-16s %8.2f x  (%s)\n", ours->first.c_str(), ours->second / seconds,
                  name.c_str() + cut + 10);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
