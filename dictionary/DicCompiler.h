// The dictionary compiler: writes a complete compiled dictionary file (layout
// in FORMAT.md) in one pass from entries that arrive in ascending title order,
// and rewrites the names page of a closed dictionary.
//
// Every page is built in memory (blocks of `TAllocMan`) and the file is written
// at `Close`, sequentially, index layers first and the header last, then synced.
// Input the format cannot hold is refused by `AddEntry` before it changes the
// build, so a refused entry leaves the compiler as it was.
//
// In a compressed dictionary the long bodies are compressed by a few worker
// threads of the compiler while `AddEntry` goes on; an entry's body offset is
// filled in once the bodies before it are done, in order, so the file is the
// same byte for byte as one compressed in the caller's thread. The workers
// start with the first body to compress and are joined by `Close` (and the
// destructor); nobody else sees them.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/PageMan.h"

class TBodyEncoder;

// The longest title, in bytes of the title code page, that a dictionary of
// any size this format allows can hold without running out of index layers.
// With titles up to this length every index page takes at least four keys, so
// ten layers index more leaf pages than a 2 GiB file has. A longer title still
// fits a page (up to PageSize - 12 bytes), and `AddEntry` takes it, but a
// handful of titles over half a page each need more than ten layers: whoever
// adds new entries (the service's puts) refuses titles above this length.
inline constexpr uint32_t kDicMaxTitleBytes = (kDicPageSize - 2) / 4 - 10;  // 2037

// Block allocator that never frees single blocks: zero-filled 256 KiB chunks
// cut into blocks of one page. Destroying it releases every chunk.
class TAllocMan {
 public:
  static constexpr size_t kChunkSize = 262144;

  // REQUIRES: block_size divides kChunkSize.
  explicit TAllocMan(uint32_t block_size);
  // A zeroed block of BlockSize() bytes, valid until the allocator goes.
  uint8_t* Alloc();

  uint32_t BlockSize() const { return block_size_; }
  uint32_t PerChunk() const { return per_chunk_; }
  size_t Used() const { return used_; }
  size_t ChunkCount() const { return chunks_.size(); }

 private:
  struct ChunkRelease {
    void operator()(uint8_t* chunk) const;
  };
  std::vector<std::unique_ptr<uint8_t, ChunkRelease>> chunks_;
  uint32_t block_size_;
  uint32_t per_chunk_;
  size_t used_ = 0;
};

// Refuses, as TVocabCompiler::Open would, a path where something other than a
// regular file of this user stands; does nothing when nothing is there.
void CheckFileCanBeCreated(const std::string& path);

class TVocabCompiler {
 public:
  TVocabCompiler();
  // Closes the file when still open (writing the entries added so far); an
  // error while closing is swallowed here, so a caller that wants to know
  // calls `Close` itself.
  ~TVocabCompiler();
  TVocabCompiler(const TVocabCompiler&) = delete;
  TVocabCompiler& operator=(const TVocabCompiler&) = delete;

  // Header fields; set before `Open`.
  uint32_t TitleLocale() const { return hdr_.TitleLocale; }
  void SetTitleLocale(uint32_t lcid) { hdr_.TitleLocale = lcid; }
  uint32_t BodyLocale() const { return hdr_.BodyLocale; }
  void SetBodyLocale(uint32_t lcid) { hdr_.BodyLocale = lcid; }
  int Protected() const { return hdr_.Protected; }
  void SetProtected(int value) { hdr_.Protected = value ? 1 : 0; }
  int Compressed() const { return hdr_.Compressed; }
  void SetCompressed(int value) { hdr_.Compressed = value ? 1 : 0; }

  // The most worker threads the compiler uses to compress bodies.
  static constexpr unsigned kMaxCompressionThreads = 4;
  // Worker threads that compress bodies; 0 compresses them in `AddEntry`
  // itself. The file comes out the same either way. Defaults to the cores of
  // the machine (0 on a single core), at most kMaxCompressionThreads.
  // REQUIRES: not open.
  void SetCompressionThreads(unsigned count);
  unsigned CompressionThreads() const { return threads_; }

  // Replaces the scramble key drawn from the clock: two builds of the same
  // entries with the same key are the same file but for `Created`.
  // REQUIRES: not open.
  void SetScrambleKey(const uint32_t (&key)[32]);

  // What compresses a stored body (CompressString unless replaced); called on
  // the worker threads, so it must be safe to call from several at once.
  using TCompressFn = std::string (*)(std::string_view stored);
  // REQUIRES: not open.
  void SetCompressor(TCompressFn compress);

  // Creates the file under an exclusive advisory lock and prepares the
  // builders. The file is made new (O_EXCL), never through a symbolic link: a
  // regular file of this user at the path is replaced, unless a reader holds
  // it open; anything else there (a symbolic link, a folder, another user's
  // file) is refused with "Cannot create <path>: <what> is in its place".
  // Throws the system error when the file cannot be created or is open in a
  // reader, and the locale errors for locales without a code page.
  // REQUIRES: not open.
  void Open(const std::string& file_name);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends one entry; body in the wide lexeme form. Refuses, leaving the
  // build unchanged: an empty title, a title longer than PageSize - 12 bytes
  // in the title code page, a title not strictly greater than the previous one
  // under CompareTitles (compared as it will read back), a body the encoder
  // refuses, an entry that would need an eleventh index layer or make the
  // file reach 2 GiB.
  // A body that fails to compress on a worker (the compressor's error, e.g.
  // out of memory) cannot be refused alone any more: its error is raised by
  // the next `AddEntry` (before it changes anything) or by `Close`, and from
  // then on every `AddEntry` and `Close` raise it; the file is incomplete.
  // REQUIRES: IsOpen().
  void AddEntry(std::u16string_view title, std::u16string_view body);

  // Waits for the bodies still being compressed, writes all pages and the
  // header, syncs and closes the file; does nothing when not open. A failed
  // write (or compression) raises its error and leaves an incomplete file
  // (the caller deletes it); the compiler is closed either way.
  void Close();

  // Entries added so far.
  uint32_t EntryCount() const { return hdr_.EntryCount; }
  const std::string& FileName() const { return file_name_; }

  // Rewrites the names page of a closed dictionary file: name and short name
  // whole, the description cut to the characters that still fit. Refuses a
  // name and short name that do not fit together (4092 characters with
  // 8192-byte pages) and a file that is no readable dictionary, before
  // anything is written.
  static void WriteDictionaryNames(const std::string& file_name, std::u16string_view name,
                                   std::u16string_view short_name, std::u16string_view description);

 private:
  void startLeafPage(std::string_view t);
  void addIndexItem(size_t layer, uint32_t first_ordinal, uint32_t child, std::string_view key,
                    std::string_view t);
  void startLayerPage(size_t layer, std::string_view t);
  // Index pages that a new leaf page for a title of `title_bytes` bytes
  // would add; -1 when it would need an eleventh layer.
  int indexPagesForNewLeaf(size_t title_bytes) const;
  void appendBody(std::string_view s);
  // Bodies waiting for a worker or for the bodies before them, in entry order.
  struct TBodyJob;
  class TCompressPool;
  // Appends the finished bodies at the head of the queue; with `wait`, waits
  // for the head first. Raises (and keeps) a compression error.
  void retireBodies(bool wait);
  void drainBodies();
  [[noreturn]] void raiseFailure() const;
  void writePages();
  void release();

  std::unique_ptr<TAllocMan> alloc_;
  TPageMan page_man_;
  std::string file_name_;
  int fd_ = -1;
  std::vector<std::vector<uint8_t*>> layers_;
  size_t index_page_count_ = 0;  // pages of all layers_
  std::vector<uint8_t*> leaves_;
  std::vector<uint8_t*> body_pages_;
  TDicHeader hdr_{};
  uint32_t body_fill_ = 0;
  uint16_t title_code_page_ = 0;  // of TitleLocale, looked up once at Open
  // Its table when it is a single-byte page (every title page but the
  // double-byte ones), else null.
  const int16_t* title_from_wide_ = nullptr;
  std::string title_bytes_;  // the title being added, in the title code page
  std::u16string last_title_;
  std::unique_ptr<TBodyEncoder> encoder_;  // of the locales at Open
  std::string stored_;                     // a body being compressed in the caller's thread
  unsigned threads_;
  TCompressFn compress_;
  std::unique_ptr<TCompressPool> pool_;
  std::deque<std::unique_ptr<TBodyJob>> pending_;
  size_t pending_bytes_ = 0;  // stored (uncompressed) bytes of pending_
  std::exception_ptr failure_;
};
