// Pages of a compiled dictionary file: the header record, the slotted page
// accessor `TPageMan` that the reader and the compiler share, and the page
// scrambler of protected files. The layout is written down in FORMAT.md;
// this module is its only definition in code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "the dictionary format is little-endian and read in place");

// Fixed values of the format.
inline constexpr uint32_t kDicSignature = 0x444E4C51;     // "QLND"
inline constexpr uint32_t kDicOldSignature = 0x53494244;  // "DBIS", the older format
inline constexpr uint32_t kDicVersion = 3;                // written; 0..3 are read alike
inline constexpr uint32_t kDicPageSize = 8192;            // every file the compiler writes
inline constexpr uint32_t kDicMinPageSize = 512;          // smallest page size a reader accepts
inline constexpr uint32_t kDicChunkSize = 65536;          // unit of descrambling
inline constexpr uint32_t kDicMaxLayers = 10;
inline constexpr uint32_t kDicDefaultLocale = 1033;
inline constexpr size_t kDicCompressThreshold = 106;  // longer stored bodies may be compressed
inline constexpr uint64_t kDicMaxFileSize = uint64_t{1} << 31;  // offsets stay below 2^31

inline constexpr size_t kDicHeaderSize = 2270;

#pragma pack(push, 1)
// The first kDicHeaderSize bytes of page 0, read and written as they stand
// (packed, little-endian); the rest of page 0 is zero. The record itself is
// 4-aligned, so that only Created and ScrambleKey sit unaligned.
struct alignas(4) TDicHeader {
  uint32_t Signature;
  uint32_t Version;
  uint32_t PageSize;
  uint32_t EntryCount;
  uint32_t LeafStart;
  uint32_t LayerCount;
  uint32_t LayerStart[kDicMaxLayers];
  uint32_t BodyStart;
  uint32_t BodySize;
  uint32_t NamesPage;
  uint32_t TitleLocale;
  uint32_t BodyLocale;
  double Created;
  uint32_t FirstLetterCounts[256];
  uint32_t LetterCounts[256];
  uint8_t Protected;
  uint32_t ScrambleKey[32];
  uint8_t Compressed;
};
#pragma pack(pop)

static_assert(sizeof(TDicHeader) >= kDicHeaderSize && alignof(TDicHeader) == 4);
static_assert(offsetof(TDicHeader, LayerStart) == 24);
static_assert(offsetof(TDicHeader, BodyStart) == 64);
static_assert(offsetof(TDicHeader, Created) == 84);
static_assert(offsetof(TDicHeader, FirstLetterCounts) == 92);
static_assert(offsetof(TDicHeader, LetterCounts) == 1116);
static_assert(offsetof(TDicHeader, Protected) == 2140);
static_assert(offsetof(TDicHeader, ScrambleKey) == 2141);
static_assert(offsetof(TDicHeader, Compressed) == kDicHeaderSize - 1);

// The header's ScrambleKey as an aligned array (the field itself is unaligned).
void ScrambleKeyOf(const TDicHeader& header, uint32_t (&key)[32]);

// True for a page size the reader can handle: a power of two from 512 to 65536
// (so that it divides the 64 KiB descrambling chunk).
bool IsValidPageSize(uint32_t page_size);

// Scrambles or descrambles (the same operation) one page of a protected file.
// `page_number` is the page's file offset divided by `page_size`; `key` is the
// header's ScrambleKey (see ScrambleKeyOf).
// REQUIRES: page_size is a multiple of 4; page holds page_size bytes.
void ScramblePage(uint8_t* page, uint32_t page_size, uint32_t page_number,
                  const uint32_t (&key)[32]);

// Accessor of one slotted page: a u16 item count, a directory of u16 item
// offsets, items packed from the end of the page downwards.
//
// The accessors trust the page; a reader of untrusted pages checks
// `DirectoryFits` once and `ItemInside(i)` before it touches item i.
class TPageMan {
 public:
  explicit TPageMan(uint32_t page_size = kDicPageSize) : PageSize(page_size) {}

  // The page being read or built; not owned. The caller points it at a page
  // before each use. A reader points it at read-only memory and uses only the
  // reading operations.
  uint8_t* Page = nullptr;
  uint32_t PageSize;

  int ItemCount() const { return Page[0] | (Page[1] << 8); }
  int ItemOffset(int i) const { return Page[2 + 2 * i] | (Page[3 + 2 * i] << 8); }
  uint8_t* ItemPtr(int i) const { return Page + ItemOffset(i); }
  int ItemLength(int i) const { return ItemEnd(i) - ItemOffset(i); }
  // The most bytes a new item may take, its directory slot already reserved.
  // Negative when not even the slot fits.
  int FreeSpace() const {
    const int count = ItemCount();
    const int low = count == 0 ? int(PageSize) : ItemOffset(count - 1);
    return low - 2 * count - 4;
  }

  // Places a new item of `size` bytes below the last one and returns its address.
  // REQUIRES: FreeSpace() >= size.
  uint8_t* AddItem(int size) {
    const int count = ItemCount();
    const int offset = (count == 0 ? int(PageSize) : ItemOffset(count - 1)) - size;
    Page[2 + 2 * count] = uint8_t(offset);
    Page[3 + 2 * count] = uint8_t(offset >> 8);
    Page[0] = uint8_t(count + 1);
    Page[1] = uint8_t((count + 1) >> 8);
    return Page + offset;
  }

  // True when the item directory ends inside the page.
  bool DirectoryFits() const { return 2 + 2 * uint64_t(ItemCount()) <= PageSize; }
  // True when item i lies between the end of the directory and the end of the
  // page, below item i - 1.
  // REQUIRES: DirectoryFits(), 0 <= i < ItemCount().
  bool ItemInside(int i) const {
    const int offset = ItemOffset(i);
    return offset >= 2 + 2 * ItemCount() && offset <= ItemEnd(i) && ItemEnd(i) <= int(PageSize);
  }

  static uint32_t ReadU32(const uint8_t*& addr) {
    uint32_t v;
    std::memcpy(&v, addr, 4);
    addr += 4;
    return v;
  }
  static void WriteU32(uint8_t*& addr, uint32_t value) {
    std::memcpy(addr, &value, 4);
    addr += 4;
  }
  static std::string ReadBytes(const uint8_t*& addr, size_t n);
  static void WriteBytes(uint8_t*& addr, std::string_view s) {
    if (!s.empty()) std::memcpy(addr, s.data(), s.size());
    addr += s.size();
  }
  static std::u16string ReadWide(const uint8_t*& addr, size_t n);
  static void WriteWide(uint8_t*& addr, std::u16string_view s);

 private:
  int ItemEnd(int i) const { return i == 0 ? int(PageSize) : ItemOffset(i - 1); }
};
