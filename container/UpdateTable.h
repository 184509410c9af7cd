// The update table: the pending changes of a dictionary, keyed by title. It is
// the table "Data" of an SQLite database kept in a single-file container
// ("<container>/Tables.db"): Word holds the title in the code page of the
// table's language (kept whole, however long), Trans the entry body in packed
// form (an empty body means: delete the entry). Word is the primary key and
// is ordered by CompareStringLike of the table's locale ignoring diacritics,
// so the table's order is the order of CompareTitles.
//
// The interface is a keyed table with one current record and a record buffer:
// First/Next/Eof walk the table in key order, FindKey moves to a title,
// Insert/Edit fill the buffer and Post stores it (Cancel drops it). Every
// statement is prepared once and takes its values as bound parameters.
//
// A transaction that starts on an empty table (an update bracket's, always)
// keeps its records in memory, ordered by the same collation, and writes them
// into SQLite only when it commits or when they outgrow the memory limit; a
// rollback or a close just drops them. Nothing reaches the file either way
// until the commit, so what a crash leaves is the same, and a bracket that a
// rebuild reads back and drops costs no B-tree inserts at all.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// A post that would store a second record with the same title.
class EKeyViolation : public Exception {
 public:
  using Exception::Exception;
};

class TBytesCollation;

class TUpdateTable {
 public:
  enum class TState { Inactive, Browse, Insert, Edit };

  // The locale whose code page and collation a table for a dictionary with
  // this title locale uses: the language of the title locale with the default
  // sort order, or English (USA) when the language is not known.
  static uint32_t TableLocale(uint32_t titleLocale);

  // Creates the table "Data" in the database `databaseName` ("Updates.tmp/":
  // a container path, opened or created as needed). Raises when the table
  // exists or the container cannot be used.
  static void CreateTable(const std::string& databaseName, uint32_t titleLocale);

  // A closed table on the database; Open opens it.
  explicit TUpdateTable(std::string databaseName);
  ~TUpdateTable();
  TUpdateTable(const TUpdateTable&) = delete;
  TUpdateTable& operator=(const TUpdateTable&) = delete;

  void Open();
  // Closing rolls back a transaction that is still open.
  void Close();

  // One transaction around many changes: without it every Post is a
  // transaction of its own, with its own journal inside the container.
  // REQUIRES: Active(); no transaction open (StartTransaction).
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;
  bool Active() const { return db_ != nullptr; }
  // How many bytes of records a transaction keeps in memory before it writes
  // them all into SQLite and goes on there (about the page cache's size).
  static constexpr size_t kDefaultMemoryLimit = size_t{256} << 20;
  void SetMemoryLimit(size_t bytes) { memory_limit_ = bytes; }
  // True while the transaction's records are held in memory.
  bool InMemory() const { return memory_ != nullptr; }
  TState State() const { return state_; }
  // The table's locale (valid while open).
  uint32_t Locale() const { return locale_; }

  // Moves to the record with the smallest title; Eof when the table is empty.
  void First();
  // Moves to the next record in title order; Eof (and no move) past the last.
  void Next();
  bool Eof() const { return eof_; }
  int RecordCount();
  // 1-based position of the current record in title order (0 when none).
  int RecNo();
  // Moves to the record whose title equals `word` under the table's
  // collation; false (and no move) when there is none.
  bool FindKey(const std::string& word);

  // Starts a new record with empty fields.
  void Insert();
  // Starts editing the current record.
  void Edit();
  // Stores the buffer. A title that is already in the table raises
  // EKeyViolation and leaves the buffer in place (Cancel drops it).
  void Post();
  void Cancel();

  // Fields of the current record, or of the buffer while inserting/editing.
  const std::string& Word() const { return word_; }
  const std::string& Trans() const { return trans_; }
  // REQUIRES: State() is Insert or Edit.
  void SetWord(std::string word);
  void SetTrans(std::string trans);

 private:
  // Word order in memory: the collation of the table's index.
  struct TWordLess {
    using is_transparent = void;
    const TBytesCollation* collation;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // The records and their words live in one arena, their bodies in another,
  // both of which a bracket of a whole source drops at once rather than node
  // by node. Apart from the bodies the nodes lie close together, so a search
  // down the tree touches less memory.
  using TRows = std::pmr::map<std::pmr::string, std::string_view, TWordLess>;
  struct TMemory {
    explicit TMemory(const TBytesCollation* collation) : rows(TWordLess{collation}, &arena) {}
    // A copy of `body` in the bodies' arena (never a null view: SQLite would
    // store an empty one as NULL).
    std::string_view Keep(std::string_view body) {
      if (body.empty()) return std::string_view("");
      auto* data = static_cast<char*>(bodies.allocate(body.size(), 1));
      std::copy(body.begin(), body.end(), data);
      return {data, body.size()};
    }
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::monotonic_buffer_resource bodies;
    TRows rows;
  };

  void CheckActive() const;
  void CheckBrowse() const;
  [[noreturn]] void Fail(const char* what) const;
  sqlite3_stmt* Prepare(const char* sql);
  void Finalize();
  // Takes the row of `stmt` after a step; false when the step gave no row.
  bool Fetch(sqlite3_stmt* stmt, int rc);
  void ResetScan();
  // Whether the table holds no record (one step into the index, not a count).
  bool Empty();
  // Makes the record in memory the current one.
  void TakeRow(TRows::iterator row);
  // Post of the buffer into memory; false when the records had to be written
  // into SQLite first (Spill), where the post then goes.
  bool PostInMemory();
  // Writes the records held in memory into SQLite, all or none, and leaves
  // memory mode.
  void Spill();

  std::string database_;
  sqlite3* db_ = nullptr;
  uint32_t locale_ = 0;
  TState state_ = TState::Inactive;

  sqlite3_stmt* first_ = nullptr;
  sqlite3_stmt* after_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* before_ = nullptr;
  // The statement of the running walk (first_ or after_), or nullptr when
  // the next record must be sought by key.
  sqlite3_stmt* scan_ = nullptr;

  bool has_record_ = false;
  bool eof_ = true;
  std::string word_, trans_;              // current record or buffer
  std::string saved_word_, saved_trans_;  // the current record while editing
  std::string edit_key_;                  // the title of the record being edited
  int record_count_ = -1;                 // -1: unknown
  int rec_no_ = -1;                       // -1: unknown

  std::unique_ptr<TBytesCollation> collation_;  // the index's order, while open
  std::unique_ptr<TMemory> memory_;             // the records, in memory mode
  TRows::iterator row_;                         // the current record there
  size_t row_bytes_ = 0;                        // what the arena holds, about
  size_t memory_limit_ = kDefaultMemoryLimit;
};
