// The update table on SQLite in a single-file container: key order, keyed
// operations, bodies and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "container/ContainerVfs.h"
#include "container/OneFile.h"
#include "container/UpdateTable.h"
#include "container/tests/TempFolder.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRussian = 1049;

class UpdateTableTest : public ::testing::Test {
 protected:
  void TearDown() override { BaseList().Clear(); }

  std::string Database(const char* name = "Updates.tmp") const {
    return (dir_.Path() / name).string() + "/";
  }

  // Stores a put as the service does: a title already pending gets "; " and
  // the new body appended to its body.
  static void Put(TUpdateTable& t, const std::u16string& title, const std::u16string& body) {
    const std::string word = WideToBytes(t.Locale(), title);
    t.Insert();
    t.SetWord(word);
    t.SetTrans(WideToPackedBytes(body));
    try {
      t.Post();
      return;
    } catch (const EKeyViolation&) {
      t.Cancel();
    }
    ASSERT_TRUE(t.FindKey(word));
    const std::u16string old = PackedBytesToWide(t.Trans());
    t.Edit();
    t.SetTrans(WideToPackedBytes(old + u"; " + body));
    t.Post();
  }

  TTempFolder dir_;
};

// Random titles from letters of the Cyrillic code page that differ in case and
// accents; titles equal under the collation are one key.
std::vector<std::u16string> RandomTitles(size_t n, unsigned seed) {
  const std::u16string letters = u"abcABCеЕёЁЖжяЯ -'1";
  std::mt19937 rng(seed);
  std::vector<std::u16string> titles;
  for (size_t i = 0; i < n; ++i) {
    std::u16string t;
    const size_t len = 1 + rng() % 12;
    for (size_t k = 0; k < len; ++k) t += letters[rng() % letters.size()];
    titles.push_back(t);
  }
  return titles;
}

// How a table takes its records: one by one in SQLite, inside a transaction
// that keeps them in memory, or in one whose memory fills up on the way and
// writes them into SQLite.
struct TMode {
  const char* name;
  bool transaction;
  size_t memory_limit;
};

void PrintTo(const TMode& mode, std::ostream* out) { *out << mode.name; }

class UpdateTableModes : public UpdateTableTest, public ::testing::WithParamInterface<TMode> {
 protected:
  void Begin(TUpdateTable& t) {
    if (!GetParam().transaction) return;
    t.SetMemoryLimit(GetParam().memory_limit);
    t.StartTransaction();
    EXPECT_TRUE(t.InMemory()) << "a transaction on an empty table starts in memory";
  }
  // The records end in SQLite exactly when memory was too small.
  void ExpectMode(const TUpdateTable& t) {
    EXPECT_EQ(t.InMemory(), GetParam().transaction &&
                                GetParam().memory_limit == TUpdateTable::kDefaultMemoryLimit);
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, UpdateTableModes,
                         ::testing::Values(TMode{"Plain", false, 0},
                                           TMode{"InMemory", true,
                                                 TUpdateTable::kDefaultMemoryLimit},
                                           TMode{"Spilling", true, 400}),
                         [](const auto& mode) { return std::string(mode.param.name); });

TEST_P(UpdateTableModes, RecordsComeBackInTitleOrder) {
  TUpdateTable::CreateTable(Database(), kRussian);
  TUpdateTable t(Database());
  t.Open();
  Begin(t);
  EXPECT_EQ(t.Locale(), kRussian);
  t.First();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);

  const std::vector<std::u16string> titles = RandomTitles(20000, 7);
  size_t stored = 0;
  for (const std::u16string& title : titles) {
    t.Insert();
    t.SetWord(WideToBytes(kRussian, title));
    t.SetTrans(WideToPackedBytes(title));
    try {
      t.Post();
      ++stored;
    } catch (const EKeyViolation&) {
      t.Cancel();
    }
  }
  ASSERT_GT(stored, 15000u);
  EXPECT_EQ(t.RecordCount(), static_cast<int>(stored));
  ExpectMode(t);

  size_t seen = 0;
  std::u16string previous;
  for (t.First(); !t.Eof(); t.Next()) {
    const std::u16string title = BytesToWide(kRussian, t.Word());
    if (seen > 0) {
      ASSERT_LT(CompareTitles(previous, title), 0) << seen;
    }
    EXPECT_EQ(PackedBytesToWide(t.Trans()), title) << "the body stays with its title";
    ++seen;
    if (seen % 4999 == 0) {
      EXPECT_EQ(t.RecNo(), static_cast<int>(seen));
    }
    previous = title;
  }
  EXPECT_EQ(seen, stored);
  // Eof stays on the last record.
  EXPECT_EQ(BytesToWide(kRussian, t.Word()), previous);
  t.Next();
  EXPECT_TRUE(t.Eof());
}

TEST_P(UpdateTableModes, KeyedOperationsFollowTheCollation) {
  TUpdateTable::CreateTable(Database(), 1033);
  TUpdateTable t(Database());
  t.Open();
  Begin(t);
  Put(t, u"resume", u"x");
  Put(t, u"Apple", u"a");
  Put(t, u"résumé", u"y");  // equal to "resume" without accents: the same key
  Put(t, u"apple", u"b");   // case makes it another key
  Put(t, u"apple", u"");
  EXPECT_EQ(t.RecordCount(), 3);

  ASSERT_TRUE(t.FindKey("RESUME") == false);
  ASSERT_TRUE(t.FindKey("resume"));
  EXPECT_EQ(PackedBytesToWide(t.Trans()), u"x; y");
  EXPECT_EQ(t.RecNo(), 3);
  ASSERT_TRUE(t.FindKey("apple"));
  EXPECT_EQ(PackedBytesToWide(t.Trans()), u"b; ");
  EXPECT_EQ(t.RecNo(), 2);
  EXPECT_FALSE(t.FindKey("pear"));
  EXPECT_EQ(t.Word(), "apple") << "a failed search does not move";

  // A cancelled insert leaves the current record and nothing stored.
  t.Insert();
  t.SetWord("pear");
  t.Cancel();
  EXPECT_EQ(t.Word(), "apple");
  EXPECT_FALSE(t.FindKey("pear"));

  // A title longer than 50 bytes is kept whole and distinct from its prefix.
  const std::string long_title(300, 'q');
  Put(t, std::u16string(300, u'q'), u"long");
  Put(t, std::u16string(50, u'q'), u"short");
  ASSERT_TRUE(t.FindKey(long_title));
  EXPECT_EQ(t.Word(), long_title);
  EXPECT_EQ(PackedBytesToWide(t.Trans()), u"long");

  std::vector<std::string> order;
  for (t.First(); !t.Eof(); t.Next()) order.push_back(t.Word());
  EXPECT_EQ(order, (std::vector<std::string>{"Apple", "apple", std::string(50, 'q'), long_title,
                                             "resume"}));
  ExpectMode(t);

  // An edit may give the record another title, but not one that is taken.
  ASSERT_TRUE(t.FindKey("Apple"));
  t.Edit();
  t.SetWord("pear");
  t.Post();
  EXPECT_EQ(t.RecNo(), 2);
  t.Next();
  EXPECT_EQ(t.Word(), std::string(50, 'q'));
  EXPECT_FALSE(t.FindKey("Apple"));
  ASSERT_TRUE(t.FindKey("pear"));
  EXPECT_EQ(PackedBytesToWide(t.Trans()), u"a");
  t.Edit();
  t.SetWord("apple");
  EXPECT_THROW(t.Post(), EKeyViolation);
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 5);

  // Operations that need a mode refuse clearly.
  EXPECT_THROW(t.SetWord("x"), Exception);
  t.Edit();
  EXPECT_THROW(t.Next(), Exception);
  t.Cancel();
  t.Close();
  EXPECT_THROW(t.First(), Exception);
}

TEST_F(UpdateTableTest, BodiesRoundTripAndAKeptContainerReadsTheSame) {
  const std::string db = Database("Keep.box");
  const std::u16string body =
      u"\x01"
      u"house\x01\x05m\x05 дом\x0b\x0c[haus]\x0c\x0b \u00e9\u00f1\u0416\uffff";
  TUpdateTable::CreateTable(db, kRussian);
  {
    TUpdateTable t(db);
    t.Open();
    for (int k = 0; k < 300; ++k) {
      const std::string digits = std::to_string(k);
      Put(t, u"слово" + std::u16string(digits.begin(), digits.end()),
          body + std::u16string(k, u'z'));
    }
  }
  BaseList().Clear();
  ASSERT_TRUE(fs::is_regular_file(dir_.Path() / "Keep.box"));

  TUpdateTable t(db);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 300);
  std::set<size_t> lengths;
  for (t.First(); !t.Eof(); t.Next()) {
    const std::u16string got = PackedBytesToWide(t.Trans());
    ASSERT_GE(got.size(), body.size());
    ASSERT_EQ(got.substr(0, body.size()), body);
    ASSERT_EQ(got.substr(body.size()), std::u16string(got.size() - body.size(), u'z'));
    lengths.insert(got.size() - body.size());
  }
  EXPECT_EQ(lengths.size(), 300u);
}

TEST_F(UpdateTableTest, ContainerFailuresSayWhy) {
  {
    std::ofstream out(dir_.Path() / "Updates.tmp", std::ios::binary);
    out << std::string(8192, 'x');
  }
  try {
    TUpdateTable::CreateTable(Database(), 1033);
    FAIL() << "created a table in a file that is no container";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Incorrect base signature"), std::string::npos)
        << e.what();
  }
  fs::remove(dir_.Path() / "Updates.tmp");
  // Opening a table that was never created.
  TUpdateTable t(Database());
  EXPECT_THROW(t.Open(), Exception);
  EXPECT_FALSE(t.Active());
  // Creating it twice.
  TUpdateTable::CreateTable(Database("Other.tmp"), 1033);
  EXPECT_THROW(TUpdateTable::CreateTable(Database("Other.tmp"), 1033), Exception);
}

// The engine's journal lives in the container too, and a rollback that has to
// read it back (the cache spilled into the database meanwhile) restores the
// database.
TEST_F(UpdateTableTest, TheJournalIsAnEntryAndRollsBack) {
  RegisterContainerVfs();
  const std::string box = (dir_.Path() / "Raw.box").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((box + "/raw.db").c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kContainerVfsName),
            SQLITE_OK);
  auto exec = [&](const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
  };
  auto checksum = [&] {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(length(x)), sum(unicode(x)) FROM t", -1, &s,
                       nullptr);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    std::string r = std::to_string(sqlite3_column_int64(s, 0)) + "/" +
                    std::to_string(sqlite3_column_int64(s, 1)) + "/" +
                    std::to_string(sqlite3_column_int64(s, 2));
    sqlite3_finalize(s);
    return r;
  };
  exec("PRAGMA cache_size = 10; CREATE TABLE t (x TEXT);");
  exec(
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO t SELECT char(65 + i % 26) || hex(randomblob(500)) FROM n; COMMIT;");
  const std::string before = checksum();
  TEntireDataBase& c = TEntireDataBase::FindContainer(box);
  EXPECT_TRUE(c.EntryExists("raw.db"));
  EXPECT_FALSE(c.EntryExists("raw.db-journal")) << "deleted after the commit";

  exec("BEGIN; UPDATE t SET x = 'changed' || x; DELETE FROM t WHERE rowid % 3 = 0;");
  EXPECT_TRUE(c.EntryExists("raw.db-journal"));
  EXPECT_NE(checksum(), before);
  exec("ROLLBACK;");
  EXPECT_EQ(checksum(), before);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

TEST_F(UpdateTableTest, UnknownLanguagesUseEnglish) {
  EXPECT_EQ(TUpdateTable::TableLocale(0x10419), 1049u);
  EXPECT_EQ(TUpdateTable::TableLocale(0x7FF), 0x409u);
}

}  // namespace

TEST_F(UpdateTableTest, TransactionKeepsKeyViolationsAndRollsBackOnClose) {
  const std::string db = Database("Kept.db");
  TUpdateTable::CreateTable(db, kRussian);
  {
    TUpdateTable t(db);
    t.Open();
    t.StartTransaction();
    EXPECT_TRUE(t.InTransaction());
    Put(t, u"b", u"1");
    Put(t, u"a", u"2");
    Put(t, u"b", u"3");  // the same key: appended inside the transaction
    t.First();
    EXPECT_EQ(PackedBytesToWide(t.Trans()), u"2");
    t.Next();
    EXPECT_EQ(PackedBytesToWide(t.Trans()), u"1; 3");
    t.Commit();
    EXPECT_FALSE(t.InTransaction());
    t.StartTransaction();
    Put(t, u"c", u"4");
    EXPECT_EQ(t.RecordCount(), 3);
    t.Close();  // an open transaction is dropped, the committed records stay
  }
  TUpdateTable t(db);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  t.StartTransaction();
  EXPECT_FALSE(t.InMemory()) << "records of earlier transactions keep it in SQLite";
  Put(t, u"d", u"5");
  t.Rollback();
  EXPECT_EQ(t.RecordCount(), 2);
}

// What a transaction held in memory is written by its commit, and dropped by
// its rollback.
TEST_F(UpdateTableTest, RecordsHeldInMemoryCommitOrRollBack) {
  const std::string db = Database("Memory.db");
  TUpdateTable::CreateTable(db, kRussian);
  TUpdateTable t(db);
  t.Open();
  t.StartTransaction();
  ASSERT_TRUE(t.InMemory());
  Put(t, u"b", u"1");
  t.Rollback();
  EXPECT_FALSE(t.InMemory());
  EXPECT_EQ(t.RecordCount(), 0);
  t.First();
  EXPECT_TRUE(t.Eof());

  t.StartTransaction();
  ASSERT_TRUE(t.InMemory());
  for (const char16_t* title : {u"c", u"a", u"b", u"a"}) Put(t, title, title);
  t.Commit();
  EXPECT_FALSE(t.InMemory());
  t.Close();
  t.Open();
  std::vector<std::u16string> bodies;
  for (t.First(); !t.Eof(); t.Next()) bodies.push_back(PackedBytesToWide(t.Trans()));
  EXPECT_EQ(bodies, (std::vector<std::u16string>{u"a; a", u"b", u"c"}));
}
