// The single-file container (see OneFile.h for the file layout).
#include "container/OneFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "container/ContainerWindow.h"
#include "platform/SysUtils.h"

using namespace onefile;

namespace {

// Process-wide errno value of the last container call that failed through its result; FindEntry,
// Record, CreateEntry, EraseEntry, WriteEntry and SeekEntry set it, and nothing here clears it on
// success.
int last_error = 0;

// Shared by the header check in OpenContainer and by every rule in CheckStructure.
const char kDamaged[] = "Damaged base file";

// Compares a slot name, read up to its zero or 64 bytes, with `name`, folding only ASCII letters;
// bytes of 0x80 and above must match exactly. "TABLES.db" matches "tables.DB", but the two must
// have the same byte length.
bool SameNameIgnoringCase(const char* slot_name, const std::string& name) {
  size_t n = strnlen(slot_name, kEntryNameSize);
  if (n != name.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(slot_name[i]);
    unsigned char b = static_cast<unsigned char>(name[i]);
    if (a < 0x80) a = static_cast<unsigned char>(std::tolower(a));
    if (b < 0x80) b = static_cast<unsigned char>(std::tolower(b));
    if (a != b) return false;
  }
  return true;
}

// A name longer than a slot can never match; otherwise `a` is compared as a zero-terminated
// string.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() <= static_cast<size_t>(kEntryNameSize) && SameNameIgnoringCase(a.c_str(), b);
}

// Rounds a byte length up to whole pages: 0 gives 0, 1 and 4096 give 1, 4097 gives 2. The sum is
// done in 64 bits so a length near INT32_MAX cannot overflow.
int32_t PagesFor(int32_t length) {
  return static_cast<int32_t>((int64_t{length} + kPageSize - 1) / kPageSize);
}

// The extension with its dot, ASCII-lowercased: "Updates.TMP" gives ".tmp", a name without
// extension gives "".
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Creates or truncates `path` and writes two pages: the header (version 1, PageCount 2, TableEnd
// 2, no directory) and a table page whose entries for pages 0 and 1 are -1.
void WriteNewContainer(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseLastOSError();
  std::vector<uint8_t> pages(size_t{2} * kPageSize, 0);
  TContainerHeader header{{'D', 'B', 'I', 'S'}, 1, 2, 2, -1};
  memcpy(pages.data(), &header, sizeof header);
  const int32_t reserved[2] = {-1, -1};
  memcpy(pages.data() + kPageSize, reserved, sizeof reserved);
  ssize_t done = ::write(fd, pages.data(), pages.size());
  // errno is kept before close, which may change it; a short write without an error is reported as
  // a full disk.
  int err = errno;
  ::close(fd);
  if (done != static_cast<ssize_t>(pages.size())) RaiseOSError(done < 0 ? err : ENOSPC);
}

}  // namespace

int ContainerLastError() { return last_error; }
void SetContainerLastError(int code) { last_error = code; }

// ---------------------------------------------------------------------------
// TEntireDataBase: opening and mapping

TEntireDataBase& TEntireDataBase::FindContainer(std::string path) {
  namespace fs = std::filesystem;
  // A trailing slash is dropped, except from "/" itself.
  if (!path.empty() && path.back() == '/' && path.size() > 1) path.pop_back();
  std::error_code ec;
  // A folder stands for its "Database.tmp"; the recursion then goes through the file cases below.
  if (!path.empty() && fs::is_directory(path, ec)) return FindContainer(path + "/Database.tmp");
  TBaseList& list = BaseList();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    // Matching by device and inode makes two spellings of one file share one open container.
    if (TEntireDataBase* open = list.FindFile(st.st_dev, st.st_ino)) return *open;
  } else {
    // A path stat cannot see gets its folders and a fresh two-page container before being opened
    // like any other.
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
      fs::create_directories(folder, ec);
      if (ec) RaiseOSError(ec.value());
    }
    WriteNewContainer(path);
  }
  // The container is listed only after OpenContainer succeeds; when it raises, the unique_ptr
  // frees the half-made object, whose CloseContainer returns at once because the guard left
  // FileHandle_ at -1.
  auto container = std::make_unique<TEntireDataBase>(&list, path);
  container->OpenContainer();
  TEntireDataBase& result = *container;
  list.Add(std::move(container));
  return result;
}

TEntireDataBase::TEntireDataBase(TBaseList* list, std::string file_name)
    : List_(list), FileName_(std::move(file_name)) {}

TEntireDataBase::~TEntireDataBase() {
  try {
    CloseContainer();
  } catch (const std::exception&) {
    // A destructor cannot report; the file is closed whatever happened.
  }
}

void TEntireDataBase::OpenContainer() {
  // Decides whether CloseContainer removes the file from disk.
  Temporary_ = LowerExtension(FileName_) == ".tmp";
  free_hint_ = 0;
  int fd = ::open(FileName_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  // A refused file is left as it was found.
  struct CloseOnError {
    TEntireDataBase* self;
    int fd;
    off_t size = -1;
    bool armed = true;
    ~CloseOnError() {
      if (!armed) return;
      try {
        self->UnmapPages();
      } catch (const std::exception&) {
      }
      if (size >= 0) (void)!::ftruncate(fd, size);
      ::close(fd);
      self->FileHandle_ = -1;
    }
  } guard{this, fd};

  // Opened without sharing: no other process may use the file meanwhile.
  struct flock lock {};
  // An open-file-description write lock over the whole file (l_len 0); F_OFD_SETLK fails at once
  // rather than waiting when another process holds it, and the lock goes with the descriptor's
  // close.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) RaiseLastOSError();

  uint8_t page0[kPageSize];
  ssize_t got = ::pread(fd, page0, kPageSize, 0);
  if (got < 0) RaiseLastOSError();
  if (got < kPageSize) throw Exception("Invalid base file");
  TContainerHeader header;
  memcpy(&header, page0, sizeof header);
  if (memcmp(header.Signature, "DBIS", 4) != 0) throw Exception("Incorrect base signature");
  if (header.Version != 1) throw Exception("Incorrect base version");
  struct stat st;
  if (::fstat(fd, &st) != 0) RaiseLastOSError();
  if (st.st_size < int64_t{header.PageCount} * kPageSize) throw Exception("Wrong base size");
  // The table must hold one entry per page: with TableEnd 2 the single table page allows at most
  // 1024 pages.
  if (header.PageCount < 2 || header.TableEnd < 2 || header.TableEnd > header.PageCount ||
      int64_t{header.TableEnd - 1} * kChainPerPage < header.PageCount)
    throw Exception(kDamaged);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // Only from here does a failure cut the file back.
  guard.size = st.st_size;
  FileHandle_ = fd;
  MapPages();
  CheckStructure();
  // Record 0 is a placeholder so that entry indexes start at 1 and 0 can mean none.
  OpenFiles_.assign(1, TOpenedFileRec{});
  Window_ = std::make_unique<TContainerWindow>(this);
  guard.armed = false;
}

// The whole file is one mapping, so the page-chain table is one array however
// many pages it spans; growing remaps it (possibly at another address).
void TEntireDataBase::MapPages() {
  // Once mapped, the page count comes from the mapping; the first time, from the header on disk.
  int32_t page_count = base_ ? Header()->PageCount : 0;
  if (!base_) {
    TContainerHeader header;
    if (::pread(FileHandle_, &header, sizeof header, 0) != sizeof header) RaiseLastOSError();
    page_count = header.PageCount;
  }
  // Whole 64 KiB views cover the used pages, plus four spare: PageCount 2 gives 1 + 4 = 5 views
  // (80 pages), PageCount 17 gives 2 + 4 = 6. The spare lets AllocPage add pages without remapping
  // each time.
  int64_t views = (page_count - 1) / kPagesPerView + 1 + kSpareViews;
  size_t size = static_cast<size_t>(views) * kViewSize;
  struct stat st;
  if (::fstat(FileHandle_, &st) != 0) RaiseLastOSError();
  // Blocks are reserved now: a full disk must fail here, not fault on a
  // write into the mapping later.
  if (st.st_size < static_cast<off_t>(size)) {
    if (int err = ::posix_fallocate(FileHandle_, 0, static_cast<off_t>(size)); err != 0)
      RaiseOSError(err);
  }
  void* p;
  // mremap may move the mapping, so every pointer from Header(), Chain(), Page() or Slot() taken
  // before a call that can map again must be fetched anew.
  if (base_)
    p = ::mremap(base_, mapped_size_, size, MREMAP_MAYMOVE);
  else
    p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FileHandle_, 0);
  if (p == MAP_FAILED) throw Exception(std::string("Mapping Error: ") + SysErrorText(errno));
  base_ = static_cast<uint8_t*>(p);
  mapped_size_ = size;
}

void TEntireDataBase::UnmapPages() {
  // base_ is cleared before raising, so a second call does nothing.
  if (!base_) return;
  int rc = ::munmap(base_, mapped_size_);
  base_ = nullptr;
  mapped_size_ = 0;
  if (rc != 0) RaiseLastOSError();
}

// A file from outside is checked once, so that no later walk can leave the
// mapping or loop: every chain stays inside the data pages, no page belongs to
// two chains, and every entry's chain holds at least its data. (A chain may be
// longer: a write cut short by a full disk leaves its new page linked.)
void TEntireDataBase::CheckStructure() {
  const TContainerHeader* h = Header();
  const int32_t* chain = Chain();
  const int32_t count = h->PageCount, table_end = h->TableEnd;
  // Header and table pages must read -1 in the table.
  for (int32_t p = 0; p < table_end; ++p)
    if (chain[p] != -1) throw Exception(kDamaged);
  // A data page's link is -1, 0 (free) or another data page; anything else would walk off the
  // mapping.
  for (int32_t p = table_end; p < count; ++p)
    if (chain[p] < -1 || (chain[p] > 0 && (chain[p] < table_end || chain[p] >= count)))
      throw Exception(kDamaged);
  // Marks each page as it is walked, so a page reached twice, by a loop or by two chains, is
  // refused.
  std::vector<bool> used(count, false);
  auto walk = [&](int32_t first) {
    int32_t length = 0;
    for (int32_t p = first; p != -1; p = chain[p]) {
      // A free page (0) inside a chain is damage too.
      if (p < table_end || p >= count || used[p] || chain[p] == 0) throw Exception(kDamaged);
      used[p] = true;
      ++length;
    }
    return length;
  };
  // The directory chain is checked first, so the loop below can follow it.
  walk(h->FirstDirPage);
  for (int32_t d = h->FirstDirPage; d != -1; d = chain[d]) {
    for (int s = 0; s < kDirEntriesPerPage; ++s) {
      const TDirEntry* e = Slot(d, s);
      if (e->EntryName[0] == 0) continue;
      // A slot name without a zero inside its 64 bytes, or a negative length, is refused.
      if (memchr(e->EntryName, 0, kEntryNameSize) == nullptr || e->FileLength < 0)
        throw Exception(kDamaged);
      // The chain must cover the length: 5000 bytes need at least 2 pages.
      if (walk(e->FirstPage) < PagesFor(e->FileLength)) throw Exception(kDamaged);
    }
  }
}

void TEntireDataBase::CloseContainer() {
  // A second call, or the destructor after a failed open, returns here.
  if (FileHandle_ < 0) return;
  // The window goes first so no flush or release can run during the close.
  Window_.reset();
  for (size_t i = 1; i < OpenFiles_.size(); ++i) {
    TOpenedFileRec& rec = OpenFiles_[i];
    if (!rec.OpenName.empty() && rec.DeleteOnClose) {
      // EraseEntry refuses an entry with a positive open count, so the count is dropped first.
      rec.OpenCount = 0;
      EraseEntry(rec.OpenName);
    }
  }
  OpenFiles_.clear();
  // Read before unmapping, when the header is no longer reachable.
  const int32_t page_count = Header()->PageCount;
  int fd = FileHandle_;
  // The container reads as closed from here even if a later step raises.
  FileHandle_ = -1;
  int err = 0;
  try {
    UnmapPages();
  } catch (const EOSError& e) {
    err = e.ErrorCode;
  }
  // Cuts off the spare views MapPages reserved. Only the first error is raised, after every step
  // has run.
  if (::ftruncate(fd, off_t{page_count} * kPageSize) != 0 && err == 0) err = errno;
  if (Temporary_) {
    // Only the file this container opened: the name may meanwhile stand for another.
    struct stat st;
    // Device and inode must still be those opened, or another file under the same name would be
    // removed.
    if (::stat(FileName_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
      ::unlink(FileName_.c_str());
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) RaiseOSError(err);
}

void TEntireDataBase::Flush() {
  // MS_SYNC waits until the pages are written.
  if (base_ && ::msync(base_, mapped_size_, MS_SYNC) != 0) RaiseLastOSError();
}

bool TEntireDataBase::HasOpenEntries() const {
  for (size_t i = 1; i < OpenFiles_.size(); ++i)
    if (!OpenFiles_[i].OpenName.empty()) return true;
  return false;
}

void TEntireDataBase::Release() {
  // A release that arrives while an entry is open again does nothing; the next close posts
  // another.
  if (HasOpenEntries()) return;
  if (List_)
    List_->Remove(this);  // frees this object
  else
    CloseContainer();
}

// ---------------------------------------------------------------------------
// Pages

int32_t TEntireDataBase::AllocPage() {
  // Cleared so that AllocPageAfter follows only a move made by this call.
  moved_from_ = moved_to_ = -1;
  if (Header()->PageCount >= MappedPages()) MapPages();
  TContainerHeader* h = Header();
  // Table full: PageCount = 1024 * (TableEnd - 1). Example with TableEnd 2 and PageCount 1024:
  // page 2 is moved to page 1024, page 2 becomes the second table page (TableEnd 3, PageCount
  // 1025), and page 1025 is returned.
  if (h->PageCount == int64_t{h->TableEnd - 1} * kChainPerPage) {
    // The table is full: the page after it moves to the end and becomes table.
    const int32_t from = h->TableEnd, to = h->PageCount;
    MovePage(from, to);
    moved_from_ = from;
    moved_to_ = to;
    h = Header();
    // MovePage left the new table page zeroed, so its entries read as free; its own entry is
    // marked reserved.
    Chain()[from] = -1;
    h->TableEnd += 1;
    h->PageCount += 1;
    if (h->PageCount >= MappedPages()) MapPages();
    h = Header();
  }
  const int32_t p = h->PageCount;
  // A new page starts zeroed, so a new directory page has only free slots.
  memset(Page(p), 0, kPageSize);
  h->PageCount += 1;
  return p;
}

int32_t TEntireDataBase::AllocPageAfter(int32_t prev) {
  int32_t p = -1;
  const int32_t count = Header()->PageCount;
  const int32_t* chain = Chain();
  // No page below the hint is free: a growing entry does not walk the whole
  // chain table for every page it takes.
  for (int32_t i = std::max(free_hint_, Header()->TableEnd); i < count; ++i)
    if (chain[i] == 0) {
      p = i;
      break;
    }
  if (p < 0) {
    p = AllocPage();
    // If AllocPage moved the page this chain ends in, the link goes to its new place.
    if (prev != -1 && prev == moved_from_) prev = moved_to_;
  }
  free_hint_ = p + 1;
  int32_t* c = Chain();
  // With no `prev`, p starts a chain of its own; otherwise it is inserted after `prev`, taking
  // over prev's successor.
  if (prev == -1) {
    c[p] = -1;
  } else {
    c[p] = c[prev];
    c[prev] = p;
  }
  return p;
}

void TEntireDataBase::FreePage(int32_t p, int32_t prev) {
  // The hint drops to p so the next search finds this free page.
  free_hint_ = std::min(free_hint_, p);
  int32_t* chain = Chain();
  // prev, when given, skips over p to p's successor.
  if (prev != -1) chain[prev] = chain[p];
  chain[p] = 0;
  memset(Page(p), 0, kPageSize);
}

void TEntireDataBase::MovePage(int32_t from, int32_t to) {
  // The data moves first and the old page is zeroed, ready to serve as table.
  memcpy(Page(to), Page(from), kPageSize);
  memset(Page(from), 0, kPageSize);
  int32_t* chain = Chain();
  TContainerHeader* h = Header();
  // CheckStructure allows at most one predecessor, so the search stops at the first.
  for (int32_t p = 0; p < h->PageCount; ++p)
    if (chain[p] == from) {
      chain[p] = to;
      break;
    }
  chain[to] = chain[from];
  chain[from] = 0;
  // The directory head and any entry whose first page moved are pointed at the new place.
  if (h->FirstDirPage == from) h->FirstDirPage = to;
  for (int32_t d = h->FirstDirPage; d != -1; d = chain[d])
    for (int s = 0; s < kDirEntriesPerPage; ++s) {
      TDirEntry* e = Slot(d, s);
      if (e->EntryName[0] != 0 && e->FirstPage == from) e->FirstPage = to;
    }
  // Each open record's page list is rebuilt, since any of them may have held `from`.
  for (size_t i = 1; i < OpenFiles_.size(); ++i) {
    TOpenedFileRec& rec = OpenFiles_[i];
    if (rec.OpenName.empty()) continue;
    if (rec.DirPage == from) rec.DirPage = to;
    rec.Pages = ChainFrom(Slot(rec.DirPage, rec.DirSlot)->FirstPage);
  }
}

std::vector<int32_t> TEntireDataBase::ChainFrom(int32_t first) const {
  std::vector<int32_t> pages;
  const int32_t* chain = Chain();
  for (int32_t p = first; p != -1; p = chain[p]) pages.push_back(p);
  return pages;
}

// ---------------------------------------------------------------------------
// Entries

bool TEntireDataBase::FindEntry(const std::string& name, int32_t& page, int& slot) {
  // Names that CreateEntry could not store are not searched; they fail as absent.
  if (!name.empty() && name.size() < static_cast<size_t>(kEntryNameSize)) {
    const int32_t* chain = Chain();
    for (int32_t d = Header()->FirstDirPage; d != -1; d = chain[d])
      for (int s = 0; s < kDirEntriesPerPage; ++s) {
        const TDirEntry* e = Slot(d, s);
        if (e->EntryName[0] != 0 && SameNameIgnoringCase(e->EntryName, name)) {
          page = d;
          slot = s;
          return true;
        }
      }
  }
  last_error = ENOENT;
  return false;
}

// Only records with a positive count hold the entry; CloseEntry erases with the count at 0.
bool TEntireDataBase::EntryInUse(const std::string& name) const {
  for (size_t i = 1; i < OpenFiles_.size(); ++i)
    if (OpenFiles_[i].OpenCount > 0 && SameNameIgnoringCase(OpenFiles_[i].OpenName, name))
      return true;
  return false;
}

const TDirEntry* TEntireDataBase::DirEntryOf(const std::string& name) {
  int32_t page;
  int slot;
  return FindEntry(name, page, slot) ? Slot(page, slot) : nullptr;
}

// Index 0, out-of-range indexes and free records all fail with EBADF.
TOpenedFileRec* TEntireDataBase::Record(int index) {
  if (index < 1 || static_cast<size_t>(index) >= OpenFiles_.size() ||
      OpenFiles_[index].OpenName.empty()) {
    last_error = EBADF;
    return nullptr;
  }
  return &OpenFiles_[index];
}

const TOpenedFileRec* TEntireDataBase::OpenRecord(int index) const {
  return const_cast<TEntireDataBase*>(this)->Record(index);
}

int TEntireDataBase::CreateEntry(const std::string& name, int32_t access, uint32_t flags) {
  // A name must fit its slot whole: a cut name could never be found again.
  if (name.empty() || name.size() >= static_cast<size_t>(kEntryNameSize) ||
      name.find('\0') != std::string::npos) {
    last_error = EINVAL;
    return -1;
  }
  // Replacing an entry that is open would leave its readers on freed pages.
  if (EntryInUse(name)) {
    last_error = EACCES;
    return -1;
  }
  // Replaces an entry of the same name, case folded, freeing its pages; an absent one is no
  // failure here.
  EraseEntry(name);
  int32_t page = -1, last = -1;
  int slot = -1;
  const int32_t* chain = Chain();
  // Takes the first free slot; `last` ends on the last directory page for the case where all are
  // full.
  for (int32_t d = Header()->FirstDirPage; d != -1 && page == -1; d = chain[d]) {
    last = d;
    for (int s = 0; s < kDirEntriesPerPage; ++s)
      if (Slot(d, s)->EntryName[0] == 0) {
        page = d;
        slot = s;
        break;
      }
  }
  // No free slot: a new page is linked after the last directory page, or becomes the head of an
  // empty directory.
  if (page == -1) {
    page = AllocPageAfter(last);
    slot = 0;
    if (Header()->FirstDirPage == -1) Header()->FirstDirPage = page;
  }
  TDirEntry* e = Slot(page, slot);
  memset(e, 0, sizeof *e);
  // The name is shorter than 64 bytes, so the memset leaves its terminator.
  memcpy(e->EntryName, name.data(), name.size());
  e->Attributes = static_cast<int32_t>(flags & kAttributeMask);
  e->FirstPage = -1;
  e->FileLength = 0;
  // The entry is opened through the normal path, which finds it again.
  return OpenEntry(name, access, flags);
}

int TEntireDataBase::OpenEntry(const std::string& name, int32_t access, uint32_t flags) {
  int32_t page;
  int slot;
  if (!FindEntry(name, page, slot)) return -1;
  // A name already open shares its record: the count rises and the access and flags of this call
  // are not stored.
  for (size_t i = OpenFiles_.size(); i-- > 1;) {
    TOpenedFileRec& rec = OpenFiles_[i];
    if (!rec.OpenName.empty() && SameNameIgnoringCase(rec.OpenName, name)) {
      rec.OpenCount += 1;
      return static_cast<int>(i);
    }
  }
  // Reuses the first free record, else appends one.
  size_t index = 1;
  while (index < OpenFiles_.size() && !OpenFiles_[index].OpenName.empty()) ++index;
  if (index == OpenFiles_.size()) OpenFiles_.emplace_back();
  TOpenedFileRec& rec = OpenFiles_[index];
  const TDirEntry* e = Slot(page, slot);
  rec.OpenName = name;
  rec.DirPage = page;
  rec.DirSlot = static_cast<uint16_t>(slot);
  rec.OpenCount = 1;
  rec.FilePos = 0;
  rec.DeleteOnClose = (flags & kFlagDeleteOnClose) ? 1 : 0;
  rec.Access = access;
  rec.Pages = ChainFrom(e->FirstPage);
  return static_cast<int>(index);
}

void TEntireDataBase::CloseEntry(int index) {
  TOpenedFileRec* rec = Record(index);
  if (!rec) return;
  rec->OpenCount -= 1;
  // Only the last close erases a delete-on-close entry, frees the record and posts the release.
  if (rec->OpenCount > 0) return;
  if (rec->DeleteOnClose) EraseEntry(rec->OpenName);
  rec->Pages.clear();
  rec->OpenName.clear();
  if (Window_) Window_->PostRelease();
}

bool TEntireDataBase::EraseEntry(const std::string& name) {
  int32_t page;
  int slot;
  if (!FindEntry(name, page, slot)) return false;
  if (EntryInUse(name)) {
    last_error = EACCES;
    return false;
  }
  TDirEntry* e = Slot(page, slot);
  const int32_t first = e->FirstPage;
  if (first != -1) {
    while (Chain()[first] != -1) FreePage(Chain()[first], first);
    FreePage(first, -1);
  }
  memset(e, 0, sizeof *e);
  return true;
}

bool TEntireDataBase::EntryExists(const std::string& name) {
  int32_t page;
  int slot;
  return FindEntry(name, page, slot);
}

int32_t TEntireDataBase::EntryAttributes(const std::string& name) {
  int32_t page;
  int slot;
  if (!FindEntry(name, page, slot)) return -1;
  // Stored attributes are masked with 0x1B7, so -1 only means absent.
  return Slot(page, slot)->Attributes;
}

std::vector<std::string> TEntireDataBase::EntryNames() const {
  std::vector<std::string> names;
  for (int32_t d = Header()->FirstDirPage; d != -1; d = Chain()[d])
    for (int s = 0; s < kDirEntriesPerPage; ++s) {
      const TDirEntry* e = Slot(d, s);
      if (e->EntryName[0] != 0)
        names.emplace_back(e->EntryName, strnlen(e->EntryName, kEntryNameSize));
    }
  return names;
}

int32_t TEntireDataBase::EntryLength(int index) const {
  const TOpenedFileRec* rec = OpenRecord(index);
  if (!rec) return -1;
  return Slot(rec->DirPage, rec->DirSlot)->FileLength;
}

int32_t TEntireDataBase::ReadEntry(int index, void* buffer, int32_t count) {
  TOpenedFileRec* rec = Record(index);
  if (!rec) return -1;
  if (count <= 0) return 0;
  const int32_t length = Slot(rec->DirPage, rec->DirSlot)->FileLength;
  // Clipped to the bytes left: length 5000, FilePos 4000, count 2000 reads 1000.
  int32_t n = std::min(length - rec->FilePos, count);
  if (n <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t pos = rec->FilePos, done = 0;
  // Copies page by page: from FilePos 4000, count 200, 96 bytes come from the first page at offset
  // 4000 and 104 from the second at 0.
  while (done < n) {
    const int32_t off = pos % kPageSize;
    const int32_t piece = std::min(kPageSize - off, n - done);
    memcpy(out + done, Page(rec->Pages[pos / kPageSize]) + off, piece);
    done += piece;
    pos += piece;
  }
  rec->FilePos = pos;
  return n;
}

int32_t TEntireDataBase::WriteEntry(int index, const void* buffer, int32_t count) {
  TOpenedFileRec* rec = Record(index);
  if (!rec) return -1;
  if (count <= 0) return 0;
  // FilePos + count must stay within INT32_MAX, so lengths and positions fit int32.
  if (count > INT32_MAX - rec->FilePos) {
    last_error = EFBIG;
    return -1;
  }
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int32_t pos = rec->FilePos, done = 0;
  // What was written stays counted when a page cannot be had.
  auto account = [&] {
    TDirEntry* e = Slot(rec->DirPage, rec->DirSlot);
    e->FileLength = std::max(e->FileLength, pos);
    rec->FilePos = pos;
  };
  try {
    while (done < count) {
      const size_t i = pos / kPageSize;
      // SeekEntry keeps FilePos within the length, so only the page after the last is ever
      // missing. Writing 5000 bytes to an empty entry takes two pages: 4096 bytes, then 904.
      if (i >= rec->Pages.size()) {
        const bool first = rec->Pages.empty();
        const int32_t p = AllocPageAfter(first ? -1 : rec->Pages.back());
        // The slot is fetched again because allocation may remap.
        if (first) Slot(rec->DirPage, rec->DirSlot)->FirstPage = p;
        rec->Pages.push_back(p);
      }
      const int32_t off = pos % kPageSize;
      const int32_t piece = std::min(kPageSize - off, count - done);
      memcpy(Page(rec->Pages[i]) + off, in + done, piece);
      done += piece;
      pos += piece;
    }
  } catch (...) {
    // When AllocPage cannot grow the file, the bytes already copied are counted before the error
    // goes on.
    account();
    throw;
  }
  account();
  return done;
}

int32_t TEntireDataBase::SeekEntry(int index, int32_t offset, int origin) {
  TOpenedFileRec* rec = Record(index);
  if (!rec) return -1;
  const int32_t length = Slot(rec->DirPage, rec->DirSlot)->FileLength;
  int64_t target;
  // Origins: 0 from the start, 1 from the position, 2 from the end; any other keeps the position.
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t{rec->FilePos} + offset;
      break;
    case 2:
      target = int64_t{length} + offset;
      break;
    default:
      target = rec->FilePos;
  }
  // Beyond the length is refused: with length 100, origin 2 and offset -10 give 90, offset 1 fails
  // with EINVAL.
  if (target < 0 || target > length) {
    last_error = EINVAL;
    return -1;
  }
  rec->FilePos = static_cast<int32_t>(target);
  return rec->FilePos;
}

void TEntireDataBase::TruncateEntry(int index) {
  TOpenedFileRec* rec = Record(index);
  if (!rec) return;
  TDirEntry* e = Slot(rec->DirPage, rec->DirSlot);
  e->FileLength = rec->FilePos;
  // FilePos 5000 keeps 2 pages; FilePos 0 keeps none and the entry loses its first page.
  const size_t keep = PagesFor(rec->FilePos);
  if (rec->FilePos == 0) e->FirstPage = -1;
  if (rec->Pages.size() > keep) {
    const int32_t p = rec->Pages[keep];
    while (Chain()[p] != -1) FreePage(Chain()[p], p);
    FreePage(p, keep == 0 ? -1 : rec->Pages[keep - 1]);
    rec->Pages.resize(keep);
  }
}

// ---------------------------------------------------------------------------
// TBaseList

TBaseList::~TBaseList() { Clear(); }

void TBaseList::Add(std::unique_ptr<TEntireDataBase> container) {
  items_.push_back(std::move(container));
}

void TBaseList::Remove(TEntireDataBase* container) {
  // A pointer not in the list is ignored.
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const auto& item) { return item.get() == container; });
  if (it == items_.end()) return;
  std::unique_ptr<TEntireDataBase> owned = std::move(*it);
  // Taken out of the list before closing, so a close that raises still leaves it out; the object
  // is freed either way, and its destructor's second CloseContainer returns at once.
  items_.erase(it);
  owned->CloseContainer();
}

void TBaseList::Clear() {
  // Each container is moved out and popped before its destructor closes it, which swallows close
  // errors.
  while (!items_.empty()) {
    std::unique_ptr<TEntireDataBase> owned = std::move(items_.back());
    items_.pop_back();
  }
}

TEntireDataBase* TBaseList::FindFile(dev_t device, ino_t inode) const {
  for (const auto& item : items_)
    if (item->IsOpen() && item->Device() == device && item->Inode() == inode) return item.get();
  return nullptr;
}

TBaseList& BaseList() {
  // Built on first use and destroyed at process exit.
  static TBaseList list;
  return list;
}

void DeleteContainerFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is no failure.
    if (errno == ENOENT) return;
    RaiseLastOSError();
  }
  if (TEntireDataBase* open = BaseList().FindFile(st.st_dev, st.st_ino)) {
    // Open entries keep the container and its file.
    if (open->HasOpenEntries()) RaiseOSError(EBUSY);
    BaseList().Remove(open);  // a temporary file goes with it
    // Closing a temporary container removed the file already.
    if (::stat(path.c_str(), &st) != 0) return;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The same lock OpenContainer takes; a holder in another process makes it fail at once, reported
  // as EBUSY.
  const bool held_elsewhere = ::fcntl(fd, F_OFD_SETLK, &lock) != 0;
  const int err = errno;
  if (held_elsewhere) {
    ::close(fd);
    RaiseOSError(err == EACCES || err == EAGAIN ? EBUSY : err);
  }
  // Unlinked while the lock is held; closing the descriptor releases it.
  const bool removed = ::unlink(path.c_str()) == 0;
  const int unlink_err = errno;
  ::close(fd);
  if (!removed) RaiseOSError(unlink_err);
}
