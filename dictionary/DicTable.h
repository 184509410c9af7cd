// Read access to one compiled dictionary file (layout in FORMAT.md).
//
// `TDicTable` maps the file read-only, checks it, answers the header values
// and the three names, and keeps one current entry (the position) that is
// moved by ordinal and by title search. For the current entry it returns the
// title and the decoded body. A protected file is descrambled one 64 KiB
// chunk at a time, on first touch; the copies stay until `Close`.
//
// The file may come from anywhere: every page, item and body range is checked
// against the file before it is read, and a file that does not hold together
// raises "Dictionary %s is damaged: <what>" at `Open` or at the read that meets
// the fault. Nothing is read outside the mapping.
//
// A plain object: it knows nothing of the link and needs no window, so a
// test, a tool or a fuzz target reads a dictionary without the runtime
// folder. The service's shared reader (`TVocabTable`) adds the rest.
//
// Single-threaded: the lazily made chunk copies and the title cache are
// unlocked.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionary/PageMan.h"

// Messages of the reader; "%s" is the file name.
inline constexpr const char* kDicOldFormatMsg =
    "Dictionary %s has old format. Download it latest version.";
inline constexpr const char* kDicNotBaseMsg = "File %s is not base";
inline constexpr const char* kDicUnknownVersionMsg =
    "Dictionary %s has unknown version. Download latest program version.";
// Followed by what is wrong.
inline constexpr const char* kDicDamagedMsg = "Dictionary %s is damaged: %s";
// "%s" the file name, then where its link leads.
inline constexpr const char* kDicOutsideMsg =
    "Dictionary %s is a symbolic link to %s, outside the dictionary folder, and that is not a "
    "regular file of this user";

class TDicTable {
 public:
  TDicTable();
  virtual ~TDicTable();
  TDicTable(const TDicTable&) = delete;
  TDicTable& operator=(const TDicTable&) = delete;

  // Path of the dictionary file (UTF-8); set before `Open`, used in messages.
  std::string FileName;
  // The folder that FileName lies in, when the file is to stay inside it:
  // `Open` then follows a symbolic link out of the folder only to a regular
  // file of this user, and refuses any other before opening it. Empty: any
  // path is opened.
  std::string Folder;

  // Opens and checks the file (the header, the regions, the three names);
  // does nothing when already open. Takes a shared advisory lock, so that no
  // writer of the system replaces the file while it is open. Leaves the table
  // closed when it throws.
  virtual void Open();
  // Releases the mapping, the copies and the lock; does nothing when closed.
  virtual void Close();
  bool IsOpen() const { return map_ != nullptr; }

  // Header values. REQUIRES: IsOpen().
  int Count() const { return int(header_.EntryCount); }
  uint32_t Version() const { return header_.Version; }
  uint32_t TitleLocale() const { return header_.TitleLocale; }
  uint32_t BodyLocale() const { return header_.BodyLocale; }
  int IsProtected() const { return header_.Protected; }
  int IsCompressed() const { return header_.Compressed; }
  double CreatedAt() const { return header_.Created; }
  const TDicHeader& Header() const { return header_; }
  int64_t FileSize() const { return file_size_; }

  // Items 0, 1 and 2 of the names page. REQUIRES: IsOpen().
  std::u16string DicName() { return name(0); }
  std::u16string ShortName() { return name(1); }
  std::u16string Description() { return name(2); }

  // Characters that begin a title / occur in a title, in collation order.
  const std::u16string& FirstLetters() const { return first_letters_; }
  const std::u16string& Alphabet() const { return alphabet_; }

  // Moves. All do nothing on an empty dictionary. REQUIRES: IsOpen().
  void First();
  void Last();
  void GoTo(int n);  // clamped into 0 .. Count() - 1
  void Next();       // sets Eof at the last entry instead of moving
  void Prior();      // sets Bof at entry 0 instead of moving

  int Position() const { return position_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }

  // Moves to the last entry whose title is not greater than `text` (entry 0
  // when text precedes every title); returns whether that title equals text
  // under CompareTitles.
  bool Locate(std::u16string_view text);
  // Moves to the entry that shares the longest prefix (primary weights) with
  // text, among the located entry and the one after it; ties keep the earlier.
  void FindNearest(std::u16string_view text);
  // Returns true and stays at an entry equal to text in primary weights, or
  // returns false with position, Bof, Eof and Title as before.
  bool FindExact(std::u16string_view text);

  // The current entry's title (read once per position) and body (decoded
  // into the wide lexeme form). REQUIRES: IsOpen(), Count() > 0.
  const std::u16string& Title();
  std::u16string Body();

 private:
  struct Item {
    const uint8_t* data;
    uint32_t length;
  };

  [[noreturn]] void damaged(const char* what) const;
  // Refuses FileName when it leads out of Folder to anything but a regular
  // file of this user; else the device and inode that `Open` may open.
  std::pair<dev_t, ino_t> checkPlace() const;
  const uint8_t* chunkCopy(uint32_t chunk);
  // Address of the page at `offset`, which must be page-aligned and lie wholly
  // inside the file.
  const uint8_t* pageAt(uint64_t offset);
  // Page p of the region starting at `start` (a layer or the leaf pages).
  const uint8_t* regionPage(uint32_t start, uint64_t p) { return pageAt(start + p * page_size_); }
  int itemCount(const uint8_t* page);
  // Leaf page `index` with its item count, kept for the steps that follow.
  const uint8_t* leafPage(uint32_t index, int& count);
  Item item(const uint8_t* page, int i);
  void checkHeader();
  void titleOf(Item leaf_item, std::u16string& out) const;
  void keyOf(Item it, uint32_t skip, std::u16string& out) const;
  int compareKey(const uint8_t* key, size_t key_length) const;
  uint32_t bodyOffsetAt(uint32_t leaf_page, int index);
  void copyBytes(uint64_t start, uint64_t end, std::string& out);
  // The letter set of the header's count table at `table_offset`.
  std::u16string letterSet(size_t table_offset) const;
  std::u16string name(int index);
  int commonPrefix(std::u16string_view text);

  TPageMan page_man_;
  TDicHeader header_{};
  uint32_t page_size_ = 0;
  uint32_t key_[32] = {};
  int fd_ = -1;
  const uint8_t* map_ = nullptr;
  int64_t file_size_ = 0;
  // Descrambled copies of the 64 KiB chunks of a protected file, made on first touch.
  std::vector<std::unique_ptr<uint8_t[]>> copies_;
  // Title bytes to characters for single-byte code pages; empty for double-byte ones.
  std::u16string title_chars_;
  // Title bytes to their characters' full collation weights,
  // filled with title_chars_: Locate compares keys where they lie.
  std::array<uint32_t, 256> title_weights_{};
  uint32_t page_index_ = 0;
  int item_index_ = 0;
  int position_ = 0;
  std::u16string title_cache_;
  bool title_valid_ = false;
  bool bof_ = false;
  bool eof_ = false;
  std::u16string first_letters_;
  std::u16string alphabet_;
  std::u16string key_scratch_;
  std::vector<uint32_t> text_weights_;  // the weights of the text Locate seeks
  const uint8_t* leaf_page_ = nullptr;  // leaf page leaf_page_index_, valid while open
  uint32_t leaf_page_index_ = 0;
  int leaf_count_ = 0;
};
