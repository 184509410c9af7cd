// Parsing speed of the source language.
//  - A generated source file of 200,000 entries (about 40 MB) parsed with
//    TFileParser, against reading the same file in 16 KiB blocks without
//    parsing (the baseline). The ratio parse / read is printed at the end.
//  - The keystroke preview: TBodyParser plus the formatted view of a typical
//    1 KiB entry, against converting the same text to UTF-8 once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "source/EntryFormat.h"
#include "source/Parser.h"

namespace {

// A temp folder with the generated source file; removed at exit.
struct TSourceFile {
  // Builds the file once in a folder named after the process id, so two runs at the same time do
  // not write over each other; the destructor removes the whole folder.
  TSourceFile() {
    dir = std::filesystem::temp_directory_path() / ("source_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "big.qds").string();
    std::ofstream out(path, std::ios::binary);
    out << "<dictionary>\r\n<info>\r\n<filename>big.dic</filename>\r\n"
           "<name>Generated English-Russian</name>\r\n<titlelangid>1033</titlelangid>\r\n"
           "<bodylangid>1049</bodylangid>\r\n<compressed>true</compressed>\r\n</info>\r\n"
           "<data>\r\n";
    // Russian words in code page 1251.
    const char* words[] = {
        "\xF1\xEE\xE1\xE0\xEA\xE0", "\xE4\xEE\xEC",     "\xE1\xEE\xEB\xFC\xF8\xEE\xE9",
        "\xEA\xED\xE8\xE3\xE0",     "\xE2\xEE\xE4\xE0", "\xE3\xEE\xF0\xEE\xE4"};
    std::string entry;
    // Entry i takes words[i % 6] to words[(i + 4) % 6], so i = 7 uses words 1, 2, 3, 4 and 5; the
    // reference name repeats every 977 entries, as i = 980 writes other3.
    for (int i = 0; i < 200000; ++i) {
      entry = "<entry><title>word";
      entry += std::to_string(i);
      entry += "</title><body><g>n</g> <d>1</d> ";
      entry += words[i % 6];
      entry += ", ";
      entry += words[(i + 1) % 6];
      entry += " <d>2</d> ";
      entry += words[(i + 2) % 6];
      entry += " <s>\xE1\xEE\xF2.</s> <sm><tl>a sample of word</tl> \\_\x97 ";
      entry += words[(i + 3) % 6];
      entry += " ";
      entry += words[(i + 4) % 6];
      entry += "</sm> <r>other";
      entry += std::to_string(i % 977);
      entry += "</r> <p>'w3:d</p></body></entry>\r\n";
      out << entry;
    }
    out << "</data>\r\n</dictionary>\r\n";
    out.close();
    bytes = std::filesystem::file_size(path);
  }
  ~TSourceFile() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string path;
  size_t bytes = 0;
};

// A function-local static: the file is generated on the first call and removed at program exit,
// after main has printed its summary.
TSourceFile& sourceFile() {
  static TSourceFile file;
  return file;
}

// Written by TRecordingReporter and read by main after all runs, keyed by benchmark name; main's
// operator[] yields 0 for a benchmark that did not run, which skips its summary line.
std::map<std::string, double> g_seconds_per_iteration;
std::map<std::string, double> g_cpu_seconds_per_iteration;

void BM_ReadBlocks(benchmark::State& state) {
  const TSourceFile& file = sourceFile();
  std::vector<char> block(16384);
  for (auto _ : state) {
    // The file is opened and closed in every iteration, matching BM_FileParser, which builds a
    // parser from the path each time.
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open");
      return;
    }
    size_t sum = 0;
    ssize_t n;
    while ((n = ::read(fd, block.data(), block.size())) > 0) sum += size_t(n) + size_t(block[0]);
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes));
}
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond);

struct TCounter {
  size_t entries = 0;
  size_t units = 0;
  // Counts entries and the UTF-16 units of title and body over all iterations, since the counter
  // outlives the loop.
  void Entry(const std::u16string& title, const std::u16string& body) {
    ++entries;
    units += title.size() + body.size();
  }
};

void BM_FileParser(benchmark::State& state) {
  const TSourceFile& file = sourceFile();
  TCounter counter;
  for (auto _ : state) {
    TFileParser parser(file.path);
    parser.OnEntry() = TEntryEvent::Of<&TCounter::Entry>(&counter);
    parser.Parse();
  }
  benchmark::DoNotOptimize(counter.units);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes));
  // Integer division of the running total by the iteration count gives the entries of one parse.
  state.counters["entries"] = double(counter.entries / state.iterations());
}
BENCHMARK(BM_FileParser)->Unit(benchmark::kMillisecond);

// A typical entry of about 1 KiB as the user types it.
std::u16string typicalEntry() {
  std::u16string text =
      u"<g>n</g> <rom>I</rom> <d>1</d> \u0441\u043e\u0431\u0430\u043a\u0430, "
      u"\u043f\u0451\u0441 <s>\u0437\u043e\u043e\u043b.</s> <p>d\u0252g</p> "
      u"<sm><tl>a dog's life</tl> \\_\u2014 \u0441\u043e\u0431\u0430\u0447\u044c\u044f "
      u"\u0436\u0438\u0437\u043d\u044c</sm>\r\n";
  std::u16string out;
  int n = 1;
  // The block and a numbered sense are appended until the size reaches 1000 units, so the result
  // is a little over that; the digit is n % 10, so the tenth sense is written as <d>0</d>.
  while (out.size() < 1000) {
    out += text;
    out += u"<d>" + std::u16string(1, char16_t(u'0' + n % 10)) + u"</d> <r>hound</r> ";
    ++n;
  }
  return out;
}

void BM_EntryPreview(benchmark::State& state) {
  const std::u16string text = typicalEntry();
  const TRenderFont font{"Arial", 10};
  for (auto _ : state) {
    // The parser is rebuilt in each iteration, as for one keystroke; 1033 and 1049 are the title
    // and body language ids that the generated file's header declares.
    TBodyParser parser(1033, text, 1049);
    parser.Parse();
    std::string rtf = RenderEntry(u"dog", font, parser.Value(), font);
    benchmark::DoNotOptimize(rtf.data());
  }
  state.counters["source_units"] = double(text.size());
}
BENCHMARK(BM_EntryPreview)->Unit(benchmark::kMicrosecond);

void BM_EntryPreviewBaseline(benchmark::State& state) {
  const std::u16string text = typicalEntry();
  for (auto _ : state) {
    std::string utf8 = WideToUtf8(text);
    benchmark::DoNotOptimize(utf8.data());
  }
}
BENCHMARK(BM_EntryPreviewBaseline)->Unit(benchmark::kMicrosecond);

// Records the real time per iteration of each run besides printing it.
class TRecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only plain iteration runs are recorded, not aggregates such as a mean over repetitions;
      // with repetitions the last run's value stays, and the iteration test keeps the division off
      // zero.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        g_seconds_per_iteration[run.benchmark_name()] =
            run.real_accumulated_time / double(run.iterations);
        g_cpu_seconds_per_iteration[run.benchmark_name()] =
            run.cpu_accumulated_time / double(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double read = g_seconds_per_iteration["BM_ReadBlocks"];
  const double parse = g_seconds_per_iteration["BM_FileParser"];
  // The summary needs both timings; with 40 MB read in 0.02 s and parsed in 0.16 s it prints 2000
  // MB/s, 250 MB/s and a ratio of 8.00.
  if (read > 0 && parse > 0) {
    const double mb = double(sourceFile().bytes) / 1e6;
    const double cpuRatio =
        g_cpu_seconds_per_iteration["BM_FileParser"] / g_cpu_seconds_per_iteration["BM_ReadBlocks"];
    printf(
        "source file %.1f MB: read %.0f MB/s, parse %.0f MB/s, parse/read ratio %.2f "
        "(in CPU time %.2f; target <= 8)\n",
        mb, mb / read, mb / parse, parse / read, cpuRatio);
  }
  const double preview = g_seconds_per_iteration["BM_EntryPreview"];
  const double base = g_seconds_per_iteration["BM_EntryPreviewBaseline"];
  // Seconds per iteration are shown in microseconds, so 2e-5 s prints 20.0 us; the ratio is
  // preview divided by base.
  if (preview > 0 && base > 0) {
    printf(
        "keystroke preview (parse + formatted view, 1 KiB entry): %.1f us; "
        "UTF-8 conversion of the same text %.2f us; ratio %.0f\n",
        preview * 1e6, base * 1e6, preview / base);
  }
  benchmark::Shutdown();
  return 0;
}
