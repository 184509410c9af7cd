// The single-file container: one paged file that holds several named files
// ("entries") of the table engine. A container is a file of 4096-byte pages:
// page 0 is the header, the next pages hold the page-chain table (one i32 per
// page: 0 free, -1 end of chain or reserved, n > 0 the next page), and a chain
// of directory pages names the entries and the first page of each entry's
// chain. The whole file is mapped and read and written in place; it is
// flushed every 10 seconds and released when its last entry is closed. A
// container whose name ends in ".tmp" is removed from disk when it closes.
//
// All integers in the file are little-endian (i32 = signed 32-bit); the layout
// is fixed and shared with files written by earlier versions of the service.
//
//   page 0      "DBIS", i32 version 1, i32 PageCount (pages in use), i32
//               TableEnd (first page after the table), i32 FirstDirPage (-1:
//               none); the rest zero
//   pages 1 ..  TableEnd-1: the page-chain table, one i32 per page of the
//               file, 1024 per page; pages 0 .. TableEnd-1 hold -1
//   directory   32 slots of 128 bytes per page: name (64 bytes, zero-
//               terminated, first byte 0 = free slot), i32 attributes
//               (& 0x1B7), i32 first page (-1: none), i32 length, 52 zero
//   entry data  the pages of its chain in order, cut at its length
//
// A new file is two pages: PageCount 2, TableEnd 2, no directory. When the
// table is full (PageCount = 1024 * (TableEnd - 1)) the page after it moves
// to the end of the file and becomes a table page.
#pragma once

#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the container is mapped in place");

namespace onefile {

inline constexpr int32_t kPageSize = 4096;
inline constexpr int32_t kViewSize = 65536;
inline constexpr int32_t kPagesPerView = kViewSize / kPageSize;
inline constexpr int32_t kSpareViews = 4;
inline constexpr int32_t kChainPerPage = kPageSize / 4;
inline constexpr int32_t kDirEntrySize = 128;
inline constexpr int32_t kDirEntriesPerPage = kPageSize / kDirEntrySize;
inline constexpr int32_t kEntryNameSize = 64;
inline constexpr int32_t kFlushPeriodMs = 10000;

// Access masks passed to CreateEntry / OpenEntry.
inline constexpr int32_t kGenericRead = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kGenericWrite = 0x40000000;

// File attributes and flags passed to CreateEntry / OpenEntry. The container
// keeps flags & kAttributeMask and the delete-on-close bit.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kAttrTemporary = 0x100;
inline constexpr uint32_t kAttributeMask = 0x1B7;
inline constexpr uint32_t kFlagDeleteOnClose = 0x04000000;
inline constexpr uint32_t kFlagSequentialScan = 0x08000000;
inline constexpr uint32_t kFlagRandomAccess = 0x10000000;
inline constexpr uint32_t kFlagWriteThrough = 0x80000000;

// The release message posted to the container's window when an entry closes.
inline constexpr unsigned kReleaseMessage = 0x0400 + 101;  // WM_USER + 101

}  // namespace onefile

// Page 0 of a container file (the rest of the page is zero).
struct TContainerHeader {
  char Signature[4];  // "DBIS"
  int32_t Version;    // 1
  int32_t PageCount;  // pages in use, header and table included
  int32_t TableEnd;   // first page after the page-chain table
  int32_t FirstDirPage;
};
static_assert(sizeof(TContainerHeader) == 20);

// One slot of a directory page.
struct TDirEntry {
  char EntryName[onefile::kEntryNameSize];  // zero-terminated; first byte 0: free slot
  int32_t Attributes;
  int32_t FirstPage;  // -1 when the entry has no page
  int32_t FileLength;
  char Reserved[52];
};
static_assert(sizeof(TDirEntry) == onefile::kDirEntrySize);

// One open entry. An empty OpenName marks a free record.
struct TOpenedFileRec {
  std::string OpenName;
  int32_t DirPage = -1;
  uint16_t DirSlot = 0;
  int32_t OpenCount = 0;
  int32_t Access = 0;
  uint8_t DeleteOnClose = 0;
  int32_t FilePos = 0;
  std::vector<int32_t> Pages;  // the entry's chain, in order
};

// The last error of a container operation that reports failure through its
// result (an errno value: ENOENT for an absent entry, EINVAL for a seek out
// of range, EBADF for a bad index, EACCES for an entry in use, EFBIG for an
// entry that would outgrow 2 GiB). Process-wide, like the system's last error.
int ContainerLastError();
void SetContainerLastError(int code);

class TBaseList;
class TContainerWindow;

class TEntireDataBase {
 public:
  // The open container for `path`, opened or created as needed. A path that
  // names an existing folder means the file "Database.tmp" in that folder; a
  // path that names no file creates an empty container there (and its
  // folders). Raises on a file that is no container or cannot be opened.
  static TEntireDataBase& FindContainer(std::string path);

  // Prefer FindContainer; the list and OpenContainer are its business.
  TEntireDataBase(TBaseList* list, std::string file_name);
  ~TEntireDataBase();
  TEntireDataBase(const TEntireDataBase&) = delete;
  TEntireDataBase& operator=(const TEntireDataBase&) = delete;

  // Opens, locks and maps the file and starts the flush timer. Raises
  // "Invalid base file", "Incorrect base signature", "Incorrect base
  // version", "Wrong base size", "Damaged base file", "Mapping Error" or the
  // system error.
  void OpenContainer();
  // Erases the open delete-on-close entries, unmaps, cuts the file to its
  // pages and closes it (removing a temporary container file).
  void CloseContainer();

  // Entry operations. Indexes are >= 1. Failure is reported through the
  // result and ContainerLastError().
  int CreateEntry(const std::string& name, int32_t access, uint32_t flags);
  int OpenEntry(const std::string& name, int32_t access, uint32_t flags);
  void CloseEntry(int index);
  bool EraseEntry(const std::string& name);
  bool EntryExists(const std::string& name);
  int32_t EntryAttributes(const std::string& name);
  int32_t ReadEntry(int index, void* buffer, int32_t count);
  int32_t WriteEntry(int index, const void* buffer, int32_t count);
  int32_t SeekEntry(int index, int32_t offset, int origin);
  void TruncateEntry(int index);
  // The names of all entries, in directory order.
  std::vector<std::string> EntryNames() const;
  // Length of an open entry's data, or -1 for a bad index.
  int32_t EntryLength(int index) const;

  // True while some entry is open.
  bool HasOpenEntries() const;
  // Writes every mapped page back to the file.
  void Flush();
  // The release message: frees the container when no entry is open.
  void Release();

  const std::string& FileName() const { return FileName_; }
  bool Temporary() const { return Temporary_; }
  bool IsOpen() const { return FileHandle_ >= 0; }
  int32_t PageCount() const { return Header()->PageCount; }
  int32_t TableEnd() const { return Header()->TableEnd; }
  int32_t FirstDirPage() const { return Header()->FirstDirPage; }
  int32_t PageChain(int32_t page) const { return Chain()[page]; }
  // The directory slot of an entry, or nullptr. Valid until the next call
  // that may allocate a page.
  const TDirEntry* DirEntryOf(const std::string& name);
  const TOpenedFileRec* OpenRecord(int index) const;
  // Identity of the open file (device, inode).
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }

 private:
  TContainerHeader* Header() const { return reinterpret_cast<TContainerHeader*>(base_); }
  int32_t* Chain() const { return reinterpret_cast<int32_t*>(base_ + onefile::kPageSize); }
  uint8_t* Page(int32_t p) const { return base_ + static_cast<size_t>(p) * onefile::kPageSize; }
  TDirEntry* Slot(int32_t page, int slot) const {
    return reinterpret_cast<TDirEntry*>(Page(page)) + slot;
  }
  int32_t MappedPages() const { return static_cast<int32_t>(mapped_size_ / onefile::kPageSize); }

  void MapPages();
  void UnmapPages();
  void CheckStructure();
  int32_t AllocPage();
  int32_t AllocPageAfter(int32_t prev);
  void FreePage(int32_t p, int32_t prev);
  void MovePage(int32_t from, int32_t to);
  bool FindEntry(const std::string& name, int32_t& page, int& slot);
  bool EntryInUse(const std::string& name) const;
  std::vector<int32_t> ChainFrom(int32_t first) const;
  TOpenedFileRec* Record(int index);

  TBaseList* List_;
  std::string FileName_;
  int FileHandle_ = -1;
  std::unique_ptr<TContainerWindow> Window_;
  uint8_t* base_ = nullptr;  // the whole file, mapped at one address
  size_t mapped_size_ = 0;
  bool Temporary_ = false;
  std::vector<TOpenedFileRec> OpenFiles_;  // index 0 is never used
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The last page moved by AllocPage, so that a caller holding its number follows it.
  // Every page below it is in use (a lower hint is only slower): where the
  // search for a free page starts.
  int32_t free_hint_ = 0;
  int32_t moved_from_ = -1;
  int32_t moved_to_ = -1;
};

// The process-wide list of open containers; it owns them.
class TBaseList {
 public:
  ~TBaseList();
  void Add(std::unique_ptr<TEntireDataBase> container);
  // Frees the container (closing it) and removes it from the list.
  void Remove(TEntireDataBase* container);
  // Frees every container.
  void Clear();
  TEntireDataBase* FindFile(dev_t device, ino_t inode) const;
  size_t Count() const { return items_.size(); }
  TEntireDataBase* Items(size_t i) const { return items_[i].get(); }

 private:
  std::vector<std::unique_ptr<TEntireDataBase>> items_;
};

// The list used by FindContainer.
TBaseList& BaseList();

// Deletes a container file as a file opened without sharing would be
// deleted: a container of this process that still has open entries, or one
// that another process holds, makes it fail with the system error (EBUSY);
// one of this process without open entries is closed first. Nothing happens
// when there is no such file.
void DeleteContainerFile(const std::string& path);
