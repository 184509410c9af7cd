// Inserting 100,000 keyed records with 200-byte bodies and reading them back
// in key order: through TUpdateTable on the single-file container, and
// through SQLite with its default file layer on a plain file. Both use the
// same schema, the same collation (CompareStringLike of the table's locale),
// the same pragmas, one insert per record (range(0): 0 = each its own
// transaction, 1 = all in one, as in an update bracket) and one ordered walk,
// so the ratio of the two is the cost of the container and the table class.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "container/OneFile.h"
#include "container/UpdateTable.h"
#include "dictionary/Collation.h"

namespace fs = std::filesystem;

namespace {

// Both benchmarks insert this many records, and each run counts as failed unless its ordered walk
// returns exactly this many.
constexpr int kRecords = 100000;
// The same locale goes to CreateTable and to the SQLite collation callback, so both sides order
// titles by the same rules.
constexpr uint32_t kLocale = 1033;

struct TRecord {
  std::string word, body;
};

// Distinct titles (under the collation, too: only one case, no accents) in
// random order, with 200-byte bodies.
const std::vector<TRecord>& Records() {
  // Built once, on the first call, which each benchmark makes before its timing loop, so
  // generating the records is never timed.
  static const std::vector<TRecord> records = [] {
    std::mt19937 rng(42);
    std::set<std::string> seen;
    std::vector<TRecord> out;
    while (out.size() < static_cast<size_t>(kRecords)) {
      std::string word;
      // Lengths run from 4 to 13 letters, because rng() % 10 gives 0 to 9.
      const int len = 4 + static_cast<int>(rng() % 10);
      for (int k = 0; k < len; ++k) word += static_cast<char>('a' + rng() % 26);
      // Repeated words are skipped and a new one is drawn, so no insert can collide on the primary
      // key.
      if (!seen.insert(word).second) continue;
      std::string body(200, '\0');
      // The body bytes are random and may include '\0', which is why bodies are bound and read
      // back with explicit lengths.
      for (char& c : body) c = static_cast<char>(rng());
      out.push_back({word, body});
    }
    return out;
  }();
  return records;
}

std::string TempFolder() {
  // mkdtemp fills in the XXXXXX in place, so each iteration gets a new empty folder; nothing can
  // run without one, hence the abort.
  std::string pattern = (fs::temp_directory_path() / "cont-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) abort();
  return pattern;
}

// Only marks the run as failed; the caller's loop goes on.
void Check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

void BM_UpdateTableOnContainer(benchmark::State& state) {
  const std::vector<TRecord>& records = Records();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = TempFolder();
    // The table path sits inside the iteration's fresh folder, so every run starts from an empty
    // table.
    const std::string db = dir + "/Updates.tmp/";
    state.ResumeTiming();
    TUpdateTable::CreateTable(db, kLocale);
    TUpdateTable t(db);
    t.Open();
    // With range(0) = 1, all 100,000 Posts share one transaction; with 0, each Post stands alone.
    if (state.range(0) != 0) t.StartTransaction();
    for (const TRecord& r : records) {
      t.Insert();
      t.SetWord(r.word);
      t.SetTrans(r.body);
      t.Post();
    }
    if (state.range(0) != 0) t.Commit();
    size_t bytes = 0;
    int count = 0;
    // The walk sums the sizes of the key and body, and DoNotOptimize keeps the read from being
    // optimised away.
    for (t.First(); !t.Eof(); t.Next()) {
      bytes += t.Word().size() + t.Trans().size();
      ++count;
    }
    benchmark::DoNotOptimize(bytes);
    t.Close();
    BaseList().Clear();
    // Timing is paused so that the count check and the folder removal are not measured.
    state.PauseTiming();
    Check(count == kRecords, state, "wrong record count");
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// SQLite passes the two keys with their lengths and no terminators; the sign of
// CompareStringLike's result orders them.
int CompareTitleBytes(void*, int len1, const void* s1, int len2, const void* s2) {
  return CompareStringLike(kLocale, NORM_IGNORENONSPACE, static_cast<const char*>(s1), len1,
                           static_cast<const char*>(s2), len2);
}

void BM_SqliteOnPlainFile(benchmark::State& state) {
  const std::vector<TRecord>& records = Records();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = TempFolder();
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir + "/Tables.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    // The collation must be registered before CREATE TABLE, which names TITLE_1033.
    sqlite3_create_collation_v2(db, "TITLE_1033", SQLITE_UTF8, nullptr, CompareTitleBytes, nullptr);
    // Because the table has no row ids, its rows are stored in the primary key's order, so the
    // walk reads that order.
    sqlite3_exec(db,
                 "CREATE TABLE Data (Word TEXT NOT NULL COLLATE TITLE_1033 PRIMARY KEY, "
                 "Trans BLOB) WITHOUT ROWID;"
                 "PRAGMA synchronous = OFF; PRAGMA temp_store = MEMORY;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Data (Word, Trans) VALUES (?1, ?2)", -1, &insert, nullptr);
    bool ok = insert != nullptr;
    if (state.range(0) != 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const TRecord& r : records) {
      // With SQLITE_TRANSIENT, SQLite copies the bytes it is given.
      sqlite3_bind_text(insert, 1, r.word.data(), static_cast<int>(r.word.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, r.body.data(), static_cast<int>(r.body.size()),
                        SQLITE_TRANSIENT);
      // Once one step fails, ok stays false and the && keeps the remaining rows from being
      // stepped.
      ok = ok && sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    if (state.range(0) != 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_stmt* walk = nullptr;
    sqlite3_prepare_v2(db, "SELECT Word, Trans FROM Data ORDER BY Word", -1, &walk, nullptr);
    size_t bytes = 0;
    int count = 0;
    // Column 0 is read as a blob, so the word's bytes come back together with their length.
    while (walk && sqlite3_step(walk) == SQLITE_ROW) {
      std::string word(static_cast<const char*>(sqlite3_column_blob(walk, 0)),
                       sqlite3_column_bytes(walk, 0));
      std::string body(static_cast<const char*>(sqlite3_column_blob(walk, 1)),
                       sqlite3_column_bytes(walk, 1));
      bytes += word.size() + body.size();
      ++count;
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(walk);
    sqlite3_close(db);
    state.PauseTiming();
    Check(ok && count == kRecords, state, "insert or walk failed");
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// One iteration for each bracket mode, reported in milliseconds.
BENCHMARK(BM_SqliteOnPlainFile)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bracket")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_UpdateTableOnContainer)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bracket")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
