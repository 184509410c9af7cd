// Export and import of 200,000 entries, each against a baseline measured in
// the same run:
// - scrivano-cli export --format stardict of a compiled dictionary (the walk
//   through the service, the rendering, the writing of .idx and .dict.dz)
//   against stardict-tools' tabfile making a StarDict dictionary of the same
//   entries from a tab file;
// - scrivano-cli import --format stardict of that export into a source file
//   against scrivano-cli compile of that source.
// The ratios are printed at the end; a ratio at most 1 meets the target.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

constexpr int kEntries = 200000;

std::string binDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string tabfile() {
  for (const char* path : {"/usr/lib/stardict-tools/tabfile", "/usr/bin/tabfile"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// A tab file of 200,000 German-English entries (titles with umlauts, bodies
// of a few lines), compiled once into bench.dic.
struct Fixture {
  Fixture() {
    ::setenv("DICORUM_BIN_DIR", binDir().c_str(), 0);
    env = std::make_unique<TIsolatedEnv>();
    const char* syllables[] = {"ba", "rü", "ko", "ste", "mä", "lin", "dor", "hau", "sch", "ei"};
    const char* english[] = {"house", "home", "tree", "run", "speak", "light", "water", "bridge"};
    std::mt19937 rng(11);
    std::string text;
    std::map<std::string, bool> seen;
    int made = 0;
    while (made < kEntries) {
      std::string title;
      for (int n = 2 + int(rng() % 3); n > 0; --n) title += syllables[rng() % 10];
      title += std::to_string(made % 97);
      if (seen[title]) continue;
      seen[title] = true;
      text += title + "\t<n> " + english[rng() % 8] + "; " + english[rng() % 8] + "\\n1. the " +
              english[rng() % 8] + " of it\\n2. a second sense, \"" + title + " " +
              english[rng() % 8] + "\" - an example\n";
      ++made;
    }
    tab = env->Data() + "/bench.txt";
    WriteFile(tab, text);
    const TRunResult made1 =
        RunCli({"import", "--format", "tab", "--title-lang", "1031", "--body-lang", "1033",
                "--compile", tab, env->Data() + "/bench-from-tab.qds"});
    if (made1.ExitCode != 0) std::fprintf(stderr, "setup: %s\n", made1.Err.c_str());
  }
  std::unique_ptr<TIsolatedEnv> env;
  std::string tab;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::map<std::string, double> seconds;

void run(benchmark::State& state, const char* name, const std::vector<std::string>& argv,
         bool cli) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const TRunResult r = cli ? RunCli(argv) : Run(argv);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.ExitCode != 0) {
      state.SkipWithError((std::string(name) + ": " + r.Err).c_str());
      return;
    }
    seconds[name] = s;
  }
}

void BM_CliExportStarDict(benchmark::State& state) {
  Fixture& f = fixture();
  run(state, "export", {"export", "--format", "stardict", "bench.dic", f.env->Data() + "/sd"},
      true);
}

void BM_TabfileSameEntries(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string program = tabfile();
  if (program.empty()) {
    state.SkipWithError("stardict-tools' tabfile is not installed");
    return;
  }
  run(state, "tabfile", {program, f.tab}, false);
}

void BM_CliImportStarDict(benchmark::State& state) {
  Fixture& f = fixture();
  run(state, "import",
      {"import", "--format", "stardict", "--title-lang", "1031", "--body-lang", "1033",
       f.env->Data() + "/sd/bench.ifo", f.env->Data() + "/imported.qds"},
      true);
}

void BM_CliCompileImportedSource(benchmark::State& state) {
  Fixture& f = fixture();
  run(state, "compile", {"compile", "--as", "again.dic", f.env->Data() + "/imported.qds"}, true);
}

BENCHMARK(BM_CliExportStarDict)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TabfileSameEntries)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CliImportStarDict)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CliCompileImportedSource)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto ratio = [](const char* a, const char* b) {
    if (!seconds.count(a) || !seconds.count(b) || seconds[b] <= 0) return;
    std::printf("%s / %s: %.2f s / %.2f s = %.2f (target <= 1)\n", a, b, seconds[a], seconds[b],
                seconds[a] / seconds[b]);
  };
  ratio("export", "tabfile");
  ratio("import", "compile");
  benchmark::Shutdown();
  return 0;
}
