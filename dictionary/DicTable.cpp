// The dictionary reader: one read-only mapping of the file, checked reads of
// pages and items, and the position moves and searches over the B-tree.
#include "dictionary/DicTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "dictionary/BZip2.h"
#include "dictionary/BodyCodec.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/Languages.h"
#include "platform/SysUtils.h"

namespace {

// For these code pages `Open` leaves `title_chars_` empty, since a title byte cannot be read as
// one character. `keyOf` then converts the whole byte run, and `Locate` compares decoded strings
// instead of per-byte weights.
bool IsDoubleByteCodePage(uint16_t cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// Copies the four bytes so that an item field at any alignment inside the mapping can be read; the
// value is in host byte order.
uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

TDicTable::TDicTable() = default;

// Closing here releases the mapping, the chunk copies and the lock when the object goes away while
// still open.
TDicTable::~TDicTable() { Close(); }

// Every structural check ends here and always throws, so no check needs a path after it.
void TDicTable::damaged(const char* what) const {
  throw Exception(Format(kDicDamagedMsg, FileName.c_str(), what));
}

// `lstat` first, so a path that is not a link returns its own identity. A link that resolves to a
// regular file owned by the effective user passes wherever it lies. Any other target must lie
// under the canonical `Folder`: folder /d with target /d/x.dic gives "x.dic" and passes, while
// target /e/x.dic gives "../e/x.dic" and is refused.
std::pair<dev_t, ino_t> TDicTable::checkPlace() const {
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0) RaiseLastOSError();
  if (!S_ISLNK(st.st_mode)) return {st.st_dev, st.st_ino};
  if (::stat(FileName.c_str(), &st) != 0) RaiseLastOSError();
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return {st.st_dev, st.st_ino};
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(FileName, ec);
  if (ec) RaiseOSError(ec.value());
  const std::filesystem::path folder = std::filesystem::canonical(Folder, ec);
  if (ec) RaiseOSError(ec.value());
  const std::filesystem::path inside = target.lexically_relative(folder);
  // The relative path is empty when the two paths cannot be related at all, which is refused like
  // a path that climbs out.
  if (inside.empty() || *inside.begin() == "..") {
    throw Exception(Format(kDicOutsideMsg, FileName.c_str(), target.c_str()));
  }
  return {st.st_dev, st.st_ino};
}

void TDicTable::Open() {
  if (IsOpen()) return;
  // Anything thrown below reaches the `catch`, which closes whatever was already opened or mapped.
  try {
    // Where a link leads is checked before anything there is opened.
    std::pair<dev_t, ino_t> allowed{};
    // With no `Folder`, `allowed` stays zero and the identity recheck below is skipped as well.
    if (!Folder.empty()) allowed = checkPlace();
    // Non-blocking, so that a FIFO under a dictionary's name cannot hang the open.
    fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) RaiseLastOSError();
    // The system's writers take an exclusive lock; a shared one keeps them out
    // while the file is open here.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // A zeroed `l_start` and `l_len` lock the whole file. The lock belongs to this open file
    // description, so closing `fd_` drops it. `F_OFD_SETLK` fails at once, without waiting, while
    // a writer holds its exclusive lock.
    if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) RaiseLastOSError();
    struct stat st {};
    if (fstat(fd_, &st) != 0) RaiseLastOSError();
    // A link changed between the check and the open is checked again.
    if (!Folder.empty() && (st.st_dev != allowed.first || st.st_ino != allowed.second)) {
      allowed = checkPlace();
      // A second mismatch means the path keeps changing; `EAGAIN` is raised rather than mapping a
      // file that was not checked.
      if (st.st_dev != allowed.first || st.st_ino != allowed.second) RaiseOSError(EAGAIN);
    }
    // The non-blocking open also succeeds on devices and FIFOs, so only a regular file goes on to
    // be mapped.
    if (!S_ISREG(st.st_mode)) throw Exception(Format(kDicNotBaseMsg, FileName.c_str()));
    file_size_ = st.st_size;
    // Fewer than four bytes cannot hold the signature, and a zero-length `mmap` would fail.
    if (file_size_ < 4) throw Exception(Format(kDicNotBaseMsg, FileName.c_str()));
    void* map = mmap(nullptr, size_t(file_size_), PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) RaiseLastOSError();
    map_ = static_cast<const uint8_t*>(map);

    const uint32_t signature = U32At(map_);
    // The old signature gets its own message before the generic one. The version is read only when
    // its four bytes exist, and the header size is checked only after both, so a short foreign
    // file is reported as not a base rather than damaged.
    if (signature == kDicOldSignature) {
      throw Exception(Format(kDicOldFormatMsg, FileName.c_str()));
    }
    if (signature != kDicSignature) throw Exception(Format(kDicNotBaseMsg, FileName.c_str()));
    if (file_size_ >= 8 && U32At(map_ + 4) > kDicVersion) {
      throw Exception(Format(kDicUnknownVersionMsg, FileName.c_str()));
    }
    if (file_size_ < int64_t(kDicHeaderSize)) damaged("the file is shorter than its header");
    // Page 0 is never scrambled, so the header is read from the file as it is.
    std::memcpy(&header_, map_, kDicHeaderSize);
    // The header is validated before `page_size_` is set, since `pageAt` divides by that size and
    // trusts the region offsets.
    checkHeader();
    page_size_ = header_.PageSize;
    page_man_.PageSize = page_size_;
    ScrambleKeyOf(header_, key_);
    // One empty slot per chunk, rounded up: a 150000-byte file with 65536-byte chunks gets 3
    // slots.
    if (header_.Protected) copies_.resize(size_t((file_size_ + kDicChunkSize - 1) / kDicChunkSize));

    // A locale whose table page is 0 falls back to the system page. `LocaleToCodePage` throws for
    // a locale missing from its table, which refuses the file.
    uint16_t cp = LocaleToCodePage(header_.TitleLocale);
    if (cp == 0) cp = SystemCodePage();
    title_chars_.clear();
    if (!IsDoubleByteCodePage(cp)) {
      title_chars_.resize(256);
      for (int b = 0; b < 256; ++b) {
        const std::u16string ch = BytesToWide(header_.TitleLocale, std::string(1, char(b)));
        // A byte that does not convert to exactly one UTF-16 unit maps to U+FFFD. Its weight is
        // still stored, so `compareKey` can index `title_weights_` with any byte.
        title_chars_[size_t(b)] = ch.size() == 1 ? ch[0] : u'\uFFFD';
        title_weights_[size_t(b)] = CollationWeight(title_chars_[size_t(b)], kWeightAll);
      }
    }
    // The names are answered to every client that opens the file, so a names
    // page that does not hold them refuses the file here, with its reason,
    // rather than failing each later call.
    for (int i = 0; i < 3; ++i) name(i);
    first_letters_ = letterSet(offsetof(TDicHeader, FirstLetterCounts));
    alphabet_ = letterSet(offsetof(TDicHeader, LetterCounts));
    // An empty dictionary starts with both `Bof` and `Eof` set.
    bof_ = eof_ = header_.EntryCount == 0;
    page_index_ = 0;
    item_index_ = 0;
    position_ = 0;
    title_valid_ = false;
    title_cache_.clear();
  } catch (...) {
    Close();
    throw;
  }
}

// `page_inside` requires page alignment and the whole page inside the file. The sums are done in
// 64 bits so that an offset near 4 GiB cannot wrap past the check.
void TDicTable::checkHeader() {
  const TDicHeader& h = header_;
  if (!IsValidPageSize(h.PageSize))
    damaged("its page size is not a power of two from 512 to 65536");
  const uint64_t size = uint64_t(file_size_);
  const auto page_inside = [&](uint32_t offset) {
    return offset % h.PageSize == 0 && uint64_t(offset) + h.PageSize <= size;
  };
  if (h.LayerCount > kDicMaxLayers) damaged("it claims more than ten index layers");
  // Every entry takes at least a 4-byte leaf item and its 2-byte slot.
  if (h.EntryCount > size / 6 || h.EntryCount > uint32_t(INT32_MAX))
    damaged("its entry count exceeds what the file can hold");
  // Layer and leaf offsets are checked only when entries exist, since an empty dictionary's tree
  // is never descended.
  if (h.EntryCount > 0) {
    if (h.LayerCount == 0) damaged("it has entries but no index layer");
    for (uint32_t k = 0; k < h.LayerCount; ++k) {
      if (!page_inside(h.LayerStart[k])) damaged("an index layer lies outside the file");
    }
    if (!page_inside(h.LeafStart)) damaged("the leaf pages lie outside the file");
  }
  if (uint64_t(h.BodyStart) + h.BodySize > size) damaged("the body stream runs past the end");
  if (!page_inside(h.NamesPage)) damaged("the names page lies outside the file");
}

// Each step tests or resets its member, so `Close` after a failed `Open` or a second `Close` does
// nothing further. It leaves the object ready for another `Open`.
void TDicTable::Close() {
  if (map_ != nullptr) munmap(const_cast<uint8_t*>(map_), size_t(file_size_));
  map_ = nullptr;
  if (fd_ >= 0) ::close(fd_);  // also drops the lock
  fd_ = -1;
  copies_.clear();
  copies_.shrink_to_fit();
  // `leaf_page_` points into the mapping or a chunk copy, both released above, so the cache must
  // be dropped with them.
  leaf_page_ = nullptr;
  first_letters_.clear();
  alphabet_.clear();
  title_cache_.clear();
  title_valid_ = false;
  header_ = TDicHeader{};
  file_size_ = 0;
  page_index_ = 0;
  item_index_ = 0;
  position_ = 0;
  bof_ = eof_ = false;
}

// The chunk is copied from the mapping and each page slot is descrambled with its global page
// number. With 4096-byte pages there are 16 slots, so chunk 2 slot 3 is page 35. The last chunk
// may be short; its tail stays zero, and `pageAt` never returns a page beyond the file.
const uint8_t* TDicTable::chunkCopy(uint32_t chunk) {
  std::unique_ptr<uint8_t[]>& copy = copies_[chunk];
  if (!copy) {
    auto fresh = std::make_unique<uint8_t[]>(kDicChunkSize);
    const uint64_t start = uint64_t(chunk) * kDicChunkSize;
    const uint64_t length = std::min<uint64_t>(kDicChunkSize, uint64_t(file_size_) - start);
    std::memcpy(fresh.get(), map_ + start, length);
    const uint32_t slots = kDicChunkSize / page_size_;
    // Page 0 (the header) is stored in the clear.
    for (uint32_t k = chunk == 0 ? 1 : 0; k < slots; ++k) {
      ScramblePage(fresh.get() + size_t{k} * page_size_, page_size_, chunk * slots + k, key_);
    }
    copy = std::move(fresh);
  }
  return copy.get();
}

const uint8_t* TDicTable::pageAt(uint64_t offset) {
  // Page sizes are powers of two up to 65536, so they divide the 64 KiB chunk, and an aligned page
  // never straddles two chunk copies.
  if (offset % page_size_ != 0 || offset + page_size_ > uint64_t(file_size_)) {
    damaged("a page lies outside the file");
  }
  if (!header_.Protected) return map_ + offset;
  return chunkCopy(uint32_t(offset / kDicChunkSize)) + offset % kDicChunkSize;
}

// Keeps the last leaf page and its item count, so repeated `Next` calls on one page revalidate its
// directory only once. The pointer stays valid until `Close`.
const uint8_t* TDicTable::leafPage(uint32_t index, int& count) {
  if (leaf_page_ == nullptr || leaf_page_index_ != index) {
    const uint8_t* page = regionPage(header_.LeafStart, index);
    leaf_count_ = itemCount(page);
    leaf_page_ = page;
    leaf_page_index_ = index;
  }
  count = leaf_count_;
  return leaf_page_;
}

// `page_man_` is one shared cursor that each call repoints. `item` therefore relies on `itemCount`
// having just pointed it at the same page.
int TDicTable::itemCount(const uint8_t* page) {
  page_man_.Page = const_cast<uint8_t*>(page);  // only read through
  if (!page_man_.DirectoryFits()) damaged("an item directory runs past its page");
  return page_man_.ItemCount();
}

TDicTable::Item TDicTable::item(const uint8_t* page, int i) {
  const int count = itemCount(page);
  if (i < 0 || i >= count) damaged("a page holds fewer items than its index says");
  if (!page_man_.ItemInside(i)) damaged("an item directory runs into its items");
  return Item{page_man_.ItemPtr(i), uint32_t(page_man_.ItemLength(i))};
}

// `skip` is 8 for index items and 4 for leaf items. Callers check `it.length >= skip` first, so
// `n` cannot wrap.
void TDicTable::keyOf(Item it, uint32_t skip, std::u16string& out) const {
  const uint8_t* bytes = it.data + skip;
  const size_t n = it.length - skip;
  if (!title_chars_.empty()) {
    out.resize(n);
    for (size_t k = 0; k < n; ++k) out[k] = title_chars_[bytes[k]];
  } else {
    out =
        BytesToWide(header_.TitleLocale, std::string_view(reinterpret_cast<const char*>(bytes), n));
  }
}

void TDicTable::titleOf(Item leaf_item, std::u16string& out) const { keyOf(leaf_item, 4, out); }

void TDicTable::First() {
  if (Count() == 0) return;
  page_index_ = 0;
  item_index_ = 0;
  position_ = 0;
  bof_ = eof_ = false;
  title_valid_ = false;
}

// On an empty dictionary `Count() - 1` is -1, but `GoTo` returns before using it.
void TDicTable::Last() { GoTo(Count() - 1); }

// Descends from the top layer, whose page index is 0, to layer 0. Each index item holds a first
// ordinal and a child page index, four bytes each.
void TDicTable::GoTo(int n) {
  if (Count() == 0) return;
  n = std::clamp(n, 0, Count() - 1);
  uint32_t page_index = 0;
  int64_t first = 0;
  for (int layer = int(header_.LayerCount) - 1; layer >= 0; --layer) {
    const uint8_t* page = regionPage(header_.LayerStart[layer], page_index);
    // The last item whose first ordinal is not greater than n; item 0 if none is.
    int lo = 0, hi = itemCount(page);
    if (hi == 0) damaged("an index page is empty");
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      const Item it = item(page, mid);
      if (it.length < 8) damaged("an index item is too short");
      // For example, with firsts 0, 100, 200, 300 and n = 250, the search settles on 200 and
      // follows its child page.
      if (U32At(it.data) <= uint32_t(n))
        lo = mid;
      else
        hi = mid;
    }
    const Item it = item(page, lo);
    if (it.length < 8) damaged("an index item is too short");
    first = U32At(it.data);
    page_index = U32At(it.data + 4);
  }
  const int count = itemCount(regionPage(header_.LeafStart, page_index));
  if (count == 0) damaged("a leaf page is empty");
  // If that leaf held only 40 items, position would be min(250, 239) = 239, the last entry the
  // index leads to.
  const int64_t position = std::min<int64_t>(n, first + count - 1);
  if (position < first) damaged("the index is out of order");
  page_index_ = page_index;
  position_ = int(position);
  item_index_ = int(position - first);
  bof_ = eof_ = false;
  title_valid_ = false;
}

void TDicTable::Next() {
  if (Count() == 0 || eof_) return;
  int count;
  leafPage(page_index_, count);
  // At the last item of a page the move goes to item 0 of the next page without reading it;
  // `Title` or `Body` validates it later.
  if (item_index_ < count - 1) {
    ++item_index_;
  } else if (position_ + 1 >= Count()) {
    eof_ = true;
    return;
  } else {
    ++page_index_;
    item_index_ = 0;
  }
  ++position_;
  bof_ = false;
  title_valid_ = false;
}

void TDicTable::Prior() {
  if (Count() == 0 || bof_) return;
  if (item_index_ <= 0) {
    if (position_ == 0) {
      bof_ = true;
      return;
    }
    // A nonzero position on page 0 item 0 means the pages hold fewer entries than the header's
    // count.
    if (page_index_ == 0) damaged("the leaf pages hold fewer entries than the header says");
    int count;
    leafPage(page_index_ - 1, count);
    if (count == 0) damaged("a leaf page is empty");
    --page_index_;
    item_index_ = count - 1;
  } else {
    --item_index_;
  }
  --position_;
  eof_ = false;
  title_valid_ = false;
}

// CompareTitles(text, key) in one pass over the key's bytes, the text's
// weights taken from text_weights_.
int TDicTable::compareKey(const uint8_t* key, size_t key_length) const {
  return CompareWeightsThenCase(
      text_weights_.size(), [this](size_t i) { return text_weights_[i]; }, key_length,
      [this, key](size_t i) { return title_weights_[key[i]]; }, kWeightPrimary);
}

// Text weights are computed once per call, only for single-byte tables, because `compareKey` reads
// them.
bool TDicTable::Locate(std::u16string_view text) {
  // The flags are cleared first, even when the dictionary is empty.
  bof_ = eof_ = false;
  if (Count() == 0) return false;
  if (!title_chars_.empty()) {
    text_weights_.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      text_weights_[i] = CollationWeight(text[i], kWeightAll);
  }
  // Floor search of one page: the last item whose key is not greater than
  // text, item 0 when text precedes every key.
  bool exact = false;
  const auto floor = [&](const uint8_t* page, uint32_t skip) {
    const int count = itemCount(page);
    if (count == 0) damaged("a page of the tree is empty");
    const auto compare = [&](int i) {
      const Item it = item(page, i);
      if (it.length < skip) damaged("an item is shorter than its fixed fields");
      if (!title_chars_.empty()) return compareKey(it.data + skip, it.length - skip);
      keyOf(it, skip, key_scratch_);
      return CompareTitles(text, key_scratch_);
    };
    // `hi` is tested last, outside the loop. With keys b, d, f and text "e", the loop moves `lo`
    // to 1, "f" compares below, "d" compares above, and item 1 is returned inexact.
    int lo = 0, hi = count - 1;
    while (hi - 1 > lo) {
      const int mid = (lo + hi) / 2;
      const int c = compare(mid);
      if (c == 0) {
        exact = true;
        return mid;
      }
      if (c < 0)
        hi = mid;
      else
        lo = mid;
    }
    int c = compare(hi);
    if (c >= 0) {
      exact = c == 0;
      return hi;
    }
    // With a single item, `lo` equals `hi` and its comparison is reused.
    if (lo != hi) c = compare(lo);
    exact = c == 0;
    return lo;
  };
  uint32_t page_index = 0;
  int64_t position = 0;
  for (int layer = int(header_.LayerCount) - 1; layer >= 0; --layer) {
    const uint8_t* page = regionPage(header_.LayerStart[layer], page_index);
    // Index items skip their 8 fixed bytes and leaf items their 4. `exact` is rewritten by each
    // `floor` call, so only the leaf's result is returned.
    const Item it = item(page, floor(page, 8));
    position = U32At(it.data);
    page_index = U32At(it.data + 4);
  }
  const int index = floor(regionPage(header_.LeafStart, page_index), 4);
  position += index;
  // The chosen ordinal is the index item's first ordinal plus the leaf index; a file whose index
  // points past the count is refused here.
  if (position >= Count()) damaged("an index item points past the last entry");
  page_index_ = page_index;
  item_index_ = index;
  position_ = int(position);
  title_valid_ = false;
  return exact;
}

// Counts the leading characters of the text and the current title whose primary weights match.
int TDicTable::commonPrefix(std::u16string_view text) {
  const std::u16string& title = Title();
  const size_t n = std::min(text.size(), title.size());
  size_t k = 0;
  while (k < n &&
         CollationWeight(text[k], kWeightPrimary) == CollationWeight(title[k], kWeightPrimary)) {
    ++k;
  }
  return int(k);
}

void TDicTable::FindNearest(std::u16string_view text) {
  if (Count() == 0) return;
  // For "cart" located at "car" (prefix 3), a next title "carton" has prefix 4, so the position
  // stays on "carton". At the last entry `Next` only sets `Eof`.
  if (Locate(text)) return;
  const int i = commonPrefix(text);
  Next();
  if (eof_) return;
  const int j = commonPrefix(text);
  if (j <= i) Prior();
}

// The position and flags are saved so that a miss, or a throw from a damaged page, leaves them as
// they were.
bool TDicTable::FindExact(std::u16string_view text) {
  if (Count() == 0) return false;
  const uint32_t page_index = page_index_;
  const int item_index = item_index_, position = position_;
  const bool bof = bof_, eof = eof_;
  bool found = false;
  try {
    // A title equal in primary weights can sort just after the text under the full comparison, so
    // the entry after the floor is tried too.
    found = Locate(text) || CompareWeighted(text, Title(), kWeightPrimary) == 0;
    if (!found) {
      Next();
      found = !eof_ && CompareWeighted(text, Title(), kWeightPrimary) == 0;
    }
  } catch (...) {
    found = false;
    page_index_ = page_index;
    item_index_ = item_index;
    position_ = position;
    bof_ = bof;
    eof_ = eof;
    title_valid_ = false;
    throw;
  }
  if (!found) {
    page_index_ = page_index;
    item_index_ = item_index;
    position_ = position;
    bof_ = bof;
    eof_ = eof;
    title_valid_ = false;
  }
  return found;
}

// Cached until a move clears `title_valid_`. The length check must precede `titleOf`, which skips
// the 4-byte body offset.
const std::u16string& TDicTable::Title() {
  if (!title_valid_) {
    int count;
    const Item it = item(leafPage(page_index_, count), item_index_);
    if (it.length < 4) damaged("a leaf item is too short");
    titleOf(it, title_cache_);
    title_valid_ = true;
  }
  return title_cache_;
}

// A leaf item's first four bytes are its body offset, counted from `BodyStart`.
uint32_t TDicTable::bodyOffsetAt(uint32_t leaf_page, int index) {
  const Item it = item(regionPage(header_.LeafStart, leaf_page), index);
  if (it.length < 4) damaged("a leaf item is too short");
  return U32At(it.data);
}

// Requires `end >= start`; `Body` checks that before calling. With 64 KiB chunks, bytes 65500 to
// 65600 are copied as 36 bytes from chunk 0, then 64 from chunk 1.
void TDicTable::copyBytes(uint64_t start, uint64_t end, std::string& out) {
  out.resize(size_t(end - start));
  if (!header_.Protected) {
    if (end > start) std::memcpy(out.data(), map_ + start, size_t(end - start));
    return;
  }
  // Piece by piece: each chunk has its own descrambled copy.
  size_t done = 0;
  while (start < end) {
    const uint64_t chunk_end = (start / kDicChunkSize + 1) * kDicChunkSize;
    const uint64_t piece = std::min(end, chunk_end) - start;
    std::memcpy(out.data() + done,
                chunkCopy(uint32_t(start / kDicChunkSize)) + start % kDicChunkSize, size_t(piece));
    done += size_t(piece);
    start += piece;
  }
}

std::u16string TDicTable::Body() {
  // A body ends where the next entry's body starts, which may be item 0 of the next leaf page. The
  // last entry's body ends at `BodySize`.
  const uint32_t start = bodyOffsetAt(page_index_, item_index_);
  uint32_t end = header_.BodySize;
  if (position_ + 1 < Count()) {
    const int count = itemCount(regionPage(header_.LeafStart, page_index_));
    end = item_index_ + 1 < count ? bodyOffsetAt(page_index_, item_index_ + 1)
                                  : bodyOffsetAt(page_index_ + 1, 0);
  }
  if (start > end || end > header_.BodySize) damaged("a body lies outside the body stream");
  std::string stored;
  copyBytes(uint64_t(header_.BodyStart) + start, uint64_t(header_.BodyStart) + end, stored);
  // A leading zero byte marks a compressed body. The rest is decompressed with `kMaxStoredBody` as
  // its size limit.
  if (!stored.empty() && stored[0] == '\0') {
    stored = DecompressString(std::string_view(stored).substr(1), kMaxStoredBody);
  }
  return StoredToWide(header_.TitleLocale, header_.BodyLocale, stored);
}

// The item holds UTF-16 units, so its length is halved and an odd trailing byte is dropped.
std::u16string TDicTable::name(int index) {
  const Item it = item(pageAt(header_.NamesPage), index);
  const uint8_t* p = it.data;
  return TPageMan::ReadWide(p, it.length / 2);
}

std::u16string TDicTable::letterSet(size_t table_offset) const {
  uint32_t counts[256];
  // The header holds 256 four-byte counts at this offset. Each byte with a nonzero count joins the
  // letter set, converted in the title locale.
  std::memcpy(counts, reinterpret_cast<const uint8_t*>(&header_) + table_offset, sizeof counts);
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (counts[b] > 0) bytes.push_back(char(b));
  }
  std::u16string letters = BytesToWide(header_.TitleLocale, bytes);
  // Equal weights keep byte order.
  std::stable_sort(letters.begin(), letters.end(), [](char16_t a, char16_t b) {
    return CollationWeight(a, kWeightDiacritic) < CollationWeight(b, kWeightDiacritic);
  });
  return letters;
}
