// Slotted pages and the scrambler of protected dictionary files.
#include "dictionary/PageMan.h"

#include <cstring>

namespace {

// The scrambler's fixed table. Every reader and writer of the format uses
// these words; changing one makes every protected file unreadable.
constexpr uint32_t kScrambleTable[32] = {
    0xDD954D49, 0x08F3E381, 0x219689D6, 0x80592687, 0x50075CCA, 0xE558AFF3, 0x0C7601B0, 0xF4883A6B,
    0x633C745F, 0x87C88BB1, 0xD389850D, 0x932D9109, 0x191BE9B9, 0xD216240D, 0x3D32DEE0, 0x9C4E0274,
    0x344F714B, 0xA9758C62, 0x41B590A5, 0x4C541A4C, 0x5096334A, 0xF5096FC6, 0xB6984A8B, 0x73EF511F,
    0x27A7AB76, 0x989830B0, 0x6D637A33, 0x12DE7E44, 0x8DF45F84, 0x09C10185, 0x404AADBA, 0x9DF85220,
};

// Length of the ring below: once i reaches 71, keystream word i is also XORed with word i - 71.
constexpr int kScrambleLag = 71;

// Reverses the bit order of a byte by swapping nibbles, then bit pairs, then single bits: 0x01
// becomes 0x10, then 0x40, then 0x80.
uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

}  // namespace

// Copies from the byte offset instead of reading the field, because ScrambleKey sits unaligned at
// offset 2141 of the packed record.
void ScrambleKeyOf(const TDicHeader& header, uint32_t (&key)[32]) {
  std::memcpy(key, reinterpret_cast<const uint8_t*>(&header) + offsetof(TDicHeader, ScrambleKey),
              sizeof key);
}

bool IsValidPageSize(uint32_t page_size) {
  return page_size >= kDicMinPageSize && page_size <= kDicChunkSize &&
         std::has_single_bit(page_size);
}

void ScramblePage(uint8_t* page, uint32_t page_size, uint32_t page_number,
                  const uint32_t (&key)[32]) {
  // Only the low byte of page_number counts. Page 1 reverses to 0x80, and that is spread into
  // every byte as 0x80808080.
  const uint32_t spread = ReverseBits(uint8_t(page_number)) * 0x01010101u;
  const size_t count = page_size / 4;
  // The keystream is a lagged recurrence: only the last 71 words are kept.
  uint32_t ring[kScrambleLag];
  for (size_t i = 0; i < count; ++i) {
    // Key words 11 to 21 are used in turn while the table cycles every 32 words. Because the page
    // is only XORed with w, a second pass restores it.
    uint32_t w = key[11 + i % 11] ^ kScrambleTable[i % 32] ^ spread;
    if (i >= size_t(kScrambleLag)) w ^= ring[i % kScrambleLag];
    ring[i % kScrambleLag] = w;
    uint32_t v;
    std::memcpy(&v, page + 4 * i, 4);
    v ^= w;
    std::memcpy(page + 4 * i, &v, 4);
  }
}

std::string TPageMan::ReadBytes(const uint8_t*& addr, size_t n) {
  std::string s(reinterpret_cast<const char*>(addr), n);
  addr += n;
  return s;
}

// n counts UTF-16 units, so 2 * n bytes are consumed. When n == 0, addr is never handed to memcpy.
std::u16string TPageMan::ReadWide(const uint8_t*& addr, size_t n) {
  std::u16string s(n, u'\0');
  if (n != 0) std::memcpy(s.data(), addr, 2 * n);
  addr += 2 * n;
  return s;
}

void TPageMan::WriteWide(uint8_t*& addr, std::u16string_view s) {
  if (!s.empty()) std::memcpy(addr, s.data(), 2 * s.size());
  addr += 2 * s.size();
}
