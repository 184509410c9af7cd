// The update table (see UpdateTable.h).
#include "container/UpdateTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "container/ContainerVfs.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/Languages.h"

namespace {

// The database's file name inside the container; DatabasePath appends it to the container path.
constexpr char kDatabaseEntry[] = "Tables.db";
// Collations are named after their locale, so a database reopened later finds
// its order again without being told.
constexpr char kCollationPrefix[] = "TITLE_";
// The locale TableLocale falls back to when the title locale's language maps to no code page.
constexpr uint32_t kEnglishUsa = 0x0409;

// A locale counts as known when it maps to a nonzero code page. An exception from the lookup
// counts as unknown, so callers only ever get a bool.
bool KnownLanguage(uint32_t lcid) {
  try {
    return LocaleToCodePage(lcid) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The flags of the index's collation.
constexpr uint32_t kWordFlags = NORM_IGNORENONSPACE;
// What a record held in memory takes besides the bytes of its two fields:
// the tree's node with the two strings in it.
constexpr size_t kRowOverhead = 128;

// Three-way compare under the collation. If the collation throws, falls back to byte order with a
// prefix first: "ab" against "abc" gives memcmp 0 over 2 bytes, then size 2 < 3, so -1. That path
// only ever returns -1, 0 or 1.
int CompareWords(const TBytesCollation& collation, std::string_view a, std::string_view b) {
  try {
    return collation.Compare(a, b);
  } catch (const std::exception&) {
    // The locale was checked when the table was made; keep a total order anyway.
    const int r = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return r != 0 ? (r < 0 ? -1 : 1) : (a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0);
  }
}

// SQLite's comparison callback. arg is the TBytesCollation passed at registration, and the lengths
// are byte counts of unterminated text, wrapped into string_views.
int CompareTitleBytes(void* arg, int len1, const void* s1, int len2, const void* s2) {
  return CompareWords(*static_cast<const TBytesCollation*>(arg),
                      std::string_view(static_cast<const char*>(s1), size_t(len1)),
                      std::string_view(static_cast<const char*>(s2), size_t(len2)));
}

// What a row held in memory is charged against the memory limit: a 10-byte word with a 50-byte
// body costs 10 + 50 + 128 = 188.
size_t RowCost(std::string_view word, std::string_view trans) {
  return word.size() + trans.size() + kRowOverhead;
}

// Called when a statement needs a collation SQLite does not have. The locale is parsed as decimal
// after the prefix, so TITLE_1033 gives 1033. A name without the prefix or digits, with trailing
// characters, over 32 bits or of an unknown language is left unregistered.
void NeedCollation(void*, sqlite3* db, int, const char* name) {
  const size_t prefix = sizeof kCollationPrefix - 1;
  if (strncmp(name, kCollationPrefix, prefix) != 0) return;
  char* end = nullptr;
  const unsigned long lcid = strtoul(name + prefix, &end, 10);
  if (end == name + prefix || *end != 0 || lcid > 0xFFFFFFFFul ||
      !KnownLanguage(static_cast<uint32_t>(lcid)))
    return;
  // SQLite calls this from C: nothing may escape. Without the collation the
  // statement that asked for it fails with its own error.
  try {
    // Until SQLite accepts it, the unique_ptr still owns the collation, so a failed registration
    // or a throw frees it here.
    auto collation = std::make_unique<TBytesCollation>(static_cast<uint32_t>(lcid), kWordFlags);
    // Once registered, the collation belongs to the connection, which frees it.
    if (sqlite3_create_collation_v2(db, name, SQLITE_UTF8, collation.get(), CompareTitleBytes,
                                    [](void* p) { delete static_cast<TBytesCollation*>(p); }) ==
        SQLITE_OK)
      static_cast<void>(collation.release());
  } catch (const std::exception&) {
  }
}

// An empty name gives "Tables.db", "Updates.tmp/" gives "Updates.tmp/Tables.db", and "Updates.tmp"
// gets the slash added.
std::string DatabasePath(const std::string& database) {
  if (database.empty()) return kDatabaseEntry;
  return database.back() == '/' ? database + kDatabaseEntry : database + "/" + kDatabaseEntry;
}

// The message reads "what: why", with the container VFS's last message appended when there is one.
// That message is cleared so it cannot attach to a later error.
[[noreturn]] void RaiseSqliteMessage(const std::string& why, const char* what) {
  std::string message = std::string(what) + ": " + why;
  const std::string detail = ContainerVfsLastMessage();
  if (!detail.empty()) message += ": " + detail;
  ClearContainerVfsLastMessage();
  throw Exception(message);
}

// A null handle means sqlite3_open_v2 could not even allocate a connection, so there is no message
// to read from it.
[[noreturn]] void RaiseSqlite(sqlite3* db, const char* what) {
  RaiseSqliteMessage(db ? sqlite3_errmsg(db) : "out of memory", what);
}

// An open connection on the container database, closed by its destructor.
struct TConnection {
  sqlite3* db = nullptr;
  // The VFS's last message is cleared before the open, so an error raised here carries only what
  // this open reported.
  TConnection(const std::string& database, int flags) {
    RegisterContainerVfs();
    ClearContainerVfsLastMessage();
    // A connection is used by the thread that opened it alone: no locking of
    // its own on every call.
    const int rc =
        sqlite3_open_v2(DatabasePath(database).c_str(), &db,
                        flags | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, kContainerVfsName);
    // sqlite3_open_v2 can return a handle even on failure. It is closed only after RaiseSqlite has
    // read its message, and then the exception goes on.
    if (rc != SQLITE_OK) {
      try {
        RaiseSqlite(db, "Cannot open update table");
      } catch (...) {
        sqlite3_close(db);
        throw;
      }
    }
    // Collations are resolved by name when a statement first needs one. This is how the TITLE_
    // collation in the table's schema is found on every new connection.
    sqlite3_collation_needed(db, nullptr, NeedCollation);
  }
  ~TConnection() { sqlite3_close(db); }
  void Exec(const char* sql, const char* what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) RaiseSqlite(db, what);
  }
  // Hands the handle to a new owner and leaves null behind, which sqlite3_close in the destructor
  // takes as a no-op.
  sqlite3* Release() { return std::exchange(db, nullptr); }
};

}  // namespace

// Keeps the language of the title locale with sort order 0. A language with no code page gives
// kEnglishUsa.
uint32_t TUpdateTable::TableLocale(uint32_t titleLocale) {
  const uint32_t lcid = MakeLocale(LangIdOf(titleLocale), 0);
  return KnownLanguage(lcid) ? lcid : kEnglishUsa;
}

// Writes the Word collation name and user_version from the same locale, in one transaction. With
// kEnglishUsa the column is COLLATE TITLE_1033 and user_version is 1033, which Open reads back to
// rebuild the collation.
void TUpdateTable::CreateTable(const std::string& databaseName, uint32_t titleLocale) {
  const uint32_t locale = TableLocale(titleLocale);
  TConnection c(databaseName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Only numbers of our own go into the statement; no outside text.
  const std::string sql = Format(
      "BEGIN;"
      "CREATE TABLE Data (Word TEXT NOT NULL COLLATE %s%u PRIMARY KEY, Trans BLOB) WITHOUT ROWID;"
      "PRAGMA user_version = %u;"
      "COMMIT;",
      kCollationPrefix, locale, locale);
  // When the table already exists, the CREATE fails inside the open transaction. The connection's
  // destructor then closes it, and SQLite rolls that transaction back.
  c.Exec(sql.c_str(), "Cannot create update table");
}

// Orders the in-memory map by the same compare as the index, so iterating the map agrees with
// ORDER BY Word.
bool TUpdateTable::TWordLess::operator()(std::string_view a, std::string_view b) const {
  return CompareWords(*collation, a, b) < 0;
}

TUpdateTable::TUpdateTable(std::string databaseName) : database_(std::move(databaseName)) {}

TUpdateTable::~TUpdateTable() { Close(); }

// Every statement here lives until Finalize, hence the PERSISTENT hint.
sqlite3_stmt* TUpdateTable::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    Fail("Cannot open update table");
  return stmt;
}

// A second Open does nothing. The handle stays with TConnection until every step that can throw
// before Release is done, so a failure closes it. After Release, a failure goes through Close.
void TUpdateTable::Open() {
  if (db_) return;
  TConnection c(database_, SQLITE_OPEN_READWRITE);
  // The table is a work file that lives as long as one update bracket: the
  // container's periodic flush is all the durability it needs.
  // A bracket of a whole source puts hundreds of thousands of keys in no
  // particular order: a page cache of the table's working size keeps them from
  // being read back through the container again and again.
  c.Exec("PRAGMA synchronous = OFF; PRAGMA temp_store = MEMORY; PRAGMA cache_size = -262144;",
         "Cannot open update table");
  // user_version holds the locale CreateTable wrote. No row gives 0, which is no known language,
  // so the open fails.
  sqlite3_stmt* version = nullptr;
  if (sqlite3_prepare_v2(c.db, "PRAGMA user_version", -1, &version, nullptr) != SQLITE_OK)
    RaiseSqlite(c.db, "Cannot open update table");
  const uint32_t locale = sqlite3_step(version) == SQLITE_ROW
                              ? static_cast<uint32_t>(sqlite3_column_int64(version, 0))
                              : 0;
  sqlite3_finalize(version);
  if (!KnownLanguage(locale)) throw Exception("Cannot open update table: no table locale");
  // Built before Release, so an allocation failure still closes the connection through
  // TConnection.
  auto collation = std::make_unique<TBytesCollation>(locale, kWordFlags);
  db_ = c.Release();
  locale_ = locale;
  collation_ = std::move(collation);
  try {
    // after_ resumes an interrupted walk, before_ counts smaller titles for RecNo, and update_ can
    // also rename a key.
    first_ = Prepare("SELECT Word, Trans FROM Data ORDER BY Word");
    after_ = Prepare("SELECT Word, Trans FROM Data WHERE Word > ?1 ORDER BY Word");
    find_ = Prepare("SELECT Word, Trans FROM Data WHERE Word = ?1");
    insert_ = Prepare("INSERT INTO Data (Word, Trans) VALUES (?1, ?2)");
    update_ = Prepare("UPDATE Data SET Word = ?1, Trans = ?2 WHERE Word = ?3");
    count_ = Prepare("SELECT COUNT(*) FROM Data");
    before_ = Prepare("SELECT COUNT(*) FROM Data WHERE Word < ?1");
  } catch (...) {
    Close();
    throw;
  }
  // A fresh open is in browse mode with no current record and an unknown count and position.
  state_ = TState::Browse;
  has_record_ = false;
  eof_ = true;
  word_.clear();
  trans_.clear();
  record_count_ = rec_no_ = -1;
}

// Each statement is finalized and nulled, so a second call is harmless. scan_ only aliases first_
// or after_, so it is just cleared.
void TUpdateTable::Finalize() {
  for (sqlite3_stmt** s : {&first_, &after_, &find_, &insert_, &update_, &count_, &before_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  scan_ = nullptr;
}

// Records still in memory are dropped unwritten, so only what a commit spilled ever reaches the
// file.
void TUpdateTable::Close() {
  if (!db_) return;
  memory_.reset();
  Finalize();
  sqlite3_close(db_);
  db_ = nullptr;
  state_ = TState::Inactive;
  has_record_ = false;
  eof_ = true;
}

// Memory mode begins only when the table is empty at BEGIN. On a table that has rows, posts go
// straight into SQLite. has_record_ is cleared because no current record can exist in an empty
// table.
void TUpdateTable::StartTransaction() {
  CheckActive();
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    Fail("Cannot start a transaction on the update table");
  if (Empty()) {
    memory_ = std::make_unique<TMemory>(collation_.get());
    row_bytes_ = 0;
    has_record_ = false;  // a record of a rolled-back transaction is gone
  }
}

// The memory records are written inside the open transaction, so they land in the same commit. The
// walk is reset first so no statement is left mid-step across COMMIT.
void TUpdateTable::Commit() {
  CheckActive();
  if (memory_) Spill();
  ResetScan();
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    Fail("Cannot commit the update table");
}

// Memory records are dropped rather than written. The walk is reset before ROLLBACK so no
// statement is left mid-step.
void TUpdateTable::Rollback() {
  CheckActive();
  memory_.reset();
  ResetScan();
  record_count_ = rec_no_ = -1;  // the records may be others now
  if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
    Fail("Cannot roll back the update table");
}

// Autocommit off means a BEGIN is in effect on this connection.
bool TUpdateTable::InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

void TUpdateTable::CheckActive() const {
  if (!db_) throw Exception("Update table is not open");
}

void TUpdateTable::CheckBrowse() const {
  CheckActive();
  if (state_ != TState::Browse) throw Exception("Update table is not in browse mode");
}

void TUpdateTable::Fail(const char* what) const { RaiseSqlite(db_, what); }

// Once the walk is cut off, the next Next seeks the successor of word_ through after_.
void TUpdateTable::ResetScan() {
  if (scan_) sqlite3_reset(scan_);
  scan_ = nullptr;
}

// Uses the cached count when known; otherwise one step of first_ decides, a row meaning not empty.
// first_ may be the running walk's statement, so the walk is reset first.
bool TUpdateTable::Empty() {
  if (record_count_ >= 0) return record_count_ == 0;
  ResetScan();  // a walk goes on from its current title
  const int rc = sqlite3_step(first_);
  sqlite3_reset(first_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("Cannot read update table");
  return rc == SQLITE_DONE;
}

// On error the statement is reset and, if it was the walk, detached, so a later Next restarts by
// key. Column data is copied at once because it is valid only until the next step or reset. A NULL
// column reads as empty.
bool TUpdateTable::Fetch(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) {
    sqlite3_reset(stmt);
    if (scan_ == stmt) scan_ = nullptr;
    Fail("Cannot read update table");
  }
  const char* word = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
  word_.assign(word ? word : "", sqlite3_column_bytes(stmt, 0));
  const char* trans = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
  trans_.assign(trans ? trans : "", sqlite3_column_bytes(stmt, 1));
  has_record_ = true;
  eof_ = false;
  return true;
}

// Besides copying the fields, remembers the node so Next can step to its successor in the map.
void TUpdateTable::TakeRow(TRows::iterator row) {
  row_ = row;
  word_.assign(row->first.data(), row->first.size());
  trans_.assign(row->second.data(), row->second.size());
  has_record_ = true;
  eof_ = false;
}

// In memory mode the map's smallest entry is the first record. An empty map in memory mode means
// Eof without asking SQLite, because memory mode only starts on an empty table.
void TUpdateTable::First() {
  CheckBrowse();
  ResetScan();
  if (memory_ && !memory_->rows.empty()) {
    TakeRow(memory_->rows.begin());
    rec_no_ = 1;
    return;
  }
  if (memory_ == nullptr) scan_ = first_;
  if (memory_ == nullptr && Fetch(first_, sqlite3_step(first_))) {
    rec_no_ = 1;
  } else {
    ResetScan();
    has_record_ = false;
    eof_ = true;
    word_.clear();
    trans_.clear();
    rec_no_ = -1;
  }
}

// rec_no_ is advanced only when known, so 3 becomes 4 while -1 stays unknown for RecNo to work
// out.
void TUpdateTable::Next() {
  CheckBrowse();
  if (!has_record_ || eof_) {
    eof_ = true;
    return;
  }
  if (memory_) {
    const auto next = std::next(row_);
    if (next == memory_->rows.end()) {
      eof_ = true;
    } else {
      TakeRow(next);
      if (rec_no_ > 0) ++rec_no_;
    }
    return;
  }
  if (!scan_) {
    // The walk was interrupted: seek the record after the current title.
    sqlite3_reset(after_);
    // SQLITE_TRANSIENT makes SQLite copy the key, because Fetch overwrites word_ on the next row.
    sqlite3_bind_text(after_, 1, word_.data(), static_cast<int>(word_.size()), SQLITE_TRANSIENT);
    scan_ = after_;
  }
  sqlite3_stmt* stmt = scan_;
  if (Fetch(stmt, sqlite3_step(stmt))) {
    if (rec_no_ > 0) ++rec_no_;
  } else {
    ResetScan();
    eof_ = true;
  }
}

// In memory mode the map's size is the count. Otherwise one COUNT(*) is cached; inserts posted to
// SQLite add one to it, and a spill or rollback sets it back to unknown.
int TUpdateTable::RecordCount() {
  CheckActive();
  if (memory_) return static_cast<int>(memory_->rows.size());
  if (record_count_ < 0) {
    if (sqlite3_step(count_) != SQLITE_ROW) {
      sqlite3_reset(count_);
      Fail("Cannot read update table");
    }
    record_count_ = sqlite3_column_int(count_, 0);
    sqlite3_reset(count_);
  }
  return record_count_;
}

// When unknown, the position is 1 plus the number of smaller titles, so two smaller titles give 3.
// In Edit mode the key is the title before editing, because word_ may have been changed by
// SetWord.
int TUpdateTable::RecNo() {
  CheckActive();
  if (!has_record_) return 0;
  if (state_ == TState::Insert) return 0;
  if (rec_no_ < 0) {
    const std::string& key = state_ == TState::Edit ? edit_key_ : word_;
    if (memory_) {
      rec_no_ =
          static_cast<int>(std::distance(memory_->rows.begin(), memory_->rows.lower_bound(key))) +
          1;
      return rec_no_;
    }
    sqlite3_bind_text(before_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(before_) != SQLITE_ROW) {
      sqlite3_reset(before_);
      Fail("Cannot read update table");
    }
    rec_no_ = sqlite3_column_int(before_, 0) + 1;
    sqlite3_reset(before_);
  }
  return rec_no_;
}

// A hit makes the position unknown for RecNo to compute. A miss leaves the current record alone,
// but the walk is still reset, so the next Next seeks by word_.
bool TUpdateTable::FindKey(const std::string& word) {
  CheckBrowse();
  ResetScan();
  if (memory_) {
    const auto row = memory_->rows.find(word);
    if (row == memory_->rows.end()) return false;
    TakeRow(row);
    rec_no_ = -1;
    return true;
  }
  sqlite3_bind_text(find_, 1, word.data(), static_cast<int>(word.size()), SQLITE_TRANSIENT);
  const bool found = Fetch(find_, sqlite3_step(find_));
  sqlite3_reset(find_);
  if (found) rec_no_ = -1;
  return found;
}

// The record that was current is saved for Cancel. The walk is reset because Post may change the
// table under it.
void TUpdateTable::Insert() {
  CheckBrowse();
  ResetScan();
  saved_word_ = word_;
  saved_trans_ = trans_;
  word_.clear();
  trans_.clear();
  state_ = TState::Insert;
}

// edit_key_ keeps the original title, so Post finds the row even after SetWord renames it.
void TUpdateTable::Edit() {
  CheckBrowse();
  if (!has_record_) throw Exception("Update table has no current record");
  ResetScan();
  saved_word_ = word_;
  saved_trans_ = trans_;
  edit_key_ = word_;
  state_ = TState::Edit;
}

void TUpdateTable::SetWord(std::string word) {
  if (state_ != TState::Insert && state_ != TState::Edit)
    throw Exception("Update table is not in insert or edit mode");
  word_ = std::move(word);
}

void TUpdateTable::SetTrans(std::string trans) {
  if (state_ != TState::Insert && state_ != TState::Edit)
    throw Exception("Update table is not in insert or edit mode");
  trans_ = std::move(trans);
}

// Memory mode tries PostInMemory first. If that spilled, or memory mode is off, insert_ or update_
// writes the buffer, with update_ matching the row by edit_key_. A key violation raises before
// state_ changes, so the table stays in Insert or Edit mode.
void TUpdateTable::Post() {
  CheckActive();
  if (state_ != TState::Insert && state_ != TState::Edit) return;
  if (!memory_ || !PostInMemory()) {
    sqlite3_stmt* stmt = state_ == TState::Insert ? insert_ : update_;
    sqlite3_bind_text(stmt, 1, word_.data(), static_cast<int>(word_.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 2, trans_.data(), static_cast<int>(trans_.size()), SQLITE_TRANSIENT);
    if (state_ == TState::Edit)
      sqlite3_bind_text(stmt, 3, edit_key_.data(), static_cast<int>(edit_key_.size()),
                        SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    // With SQLITE_OPEN_EXRESCODE set at open, a duplicate title comes back as one of these
    // extended constraint codes.
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
      throw EKeyViolation("Key violation");
    if (rc != SQLITE_DONE) Fail("Cannot write update table");
    if (state_ == TState::Insert && record_count_ >= 0) ++record_count_;
  }
  state_ = TState::Browse;
  has_record_ = true;
  eof_ = false;
  rec_no_ = -1;
}

// After Insert this brings back the record that was current before it; after Edit, the record's
// unedited fields.
void TUpdateTable::Cancel() {
  if (state_ != TState::Insert && state_ != TState::Edit) return;
  word_ = std::move(saved_word_);
  trans_ = std::move(saved_trans_);
  state_ = TState::Browse;
}

// If the new row would push row_bytes_ past memory_limit_, everything spills and the post goes to
// SQLite. With a limit of 1000 and 900 used, a row costing 150 spills.
bool TUpdateTable::PostInMemory() {
  // The arena keeps what an edit replaces: the new fields count in full.
  const size_t cost = RowCost(word_, trans_);
  if (row_bytes_ + cost > memory_limit_) {
    Spill();
    return false;
  }
  TRows& rows = memory_->rows;
  if (state_ == TState::Insert) {
    // A source in title order appends: the hint at the end saves the search.
    const size_t before = rows.size();
    std::pmr::string word(std::string_view(word_), rows.get_allocator());
    const auto row = rows.try_emplace(rows.end(), std::move(word), memory_->Keep(trans_));
    // try_emplace leaves the map unchanged on a duplicate, so an unchanged size means the word is
    // taken.
    if (rows.size() == before) throw EKeyViolation("Key violation");
    row_bytes_ += cost;
    row_ = row;
    return true;
  }
  const auto old = rows.find(edit_key_);
  if (old == rows.end()) return true;  // as an update of no row: nothing changes
  // Equivalence under the collation, not byte equality, decides whether the key stays the same. A
  // title that differs only in ignored diacritics counts as the same key.
  const bool same_key = !rows.key_comp()(word_, old->first) && !rows.key_comp()(old->first, word_);
  if (!same_key && rows.find(word_) != rows.end()) throw EKeyViolation("Key violation");
  const std::string_view body = memory_->Keep(trans_);
  // The node is extracted and its key rewritten, then reinserted at its new place in order. The
  // old body stays in the arena, which is why the cost is counted again.
  auto node = rows.extract(old);
  node.key().assign(word_);
  node.mapped() = body;
  row_ = rows.insert(std::move(node)).position;
  row_bytes_ += cost;
  return true;
}

// All inserts run under one savepoint, so a failure undoes every row written so far. SQLITE_STATIC
// is enough because the map outlives each step.
void TUpdateTable::Spill() {
  ResetScan();
  const char* what = "Cannot write update table";
  if (sqlite3_exec(db_, "SAVEPOINT spill", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
  for (const auto& [word, trans] : memory_->rows) {
    sqlite3_bind_text(insert_, 1, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, trans.data(), static_cast<int>(trans.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) {
      const std::string why = sqlite3_errmsg(db_);
      // Back to the empty table the transaction began with, the records still
      // in memory. Some failures (a full disk) end the whole transaction,
      // which began on that same empty table: it is begun again.
      sqlite3_exec(db_, sqlite3_get_autocommit(db_) ? "BEGIN" : "ROLLBACK TO spill; RELEASE spill",
                   nullptr, nullptr, nullptr);
      RaiseSqliteMessage(why, what);
    }
  }
  if (sqlite3_exec(db_, "RELEASE spill", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
  // Bindings are cleared before memory_ is freed, so insert_ keeps no pointer into the arena.
  sqlite3_clear_bindings(insert_);
  memory_.reset();
  row_bytes_ = 0;
  // The count becomes unknown, because until now RecordCount answered from the map.
  record_count_ = -1;
}
