// Code pages: conversions between wide text and the bytes of a code page
// (the Windows single-byte pages and the four double-byte pages), the
// character set that holds a character as one byte, and the packed form of
// wide text that the update table keeps.
//
// Conversions go through ICU converters; single-byte pages through 256-entry
// tables built once per page and kept until program end. Code page 0 means
// the system code page (SystemCodePage in Languages.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dictionary/Languages.h"

// True for the double-byte pages (932, 936, 949, 950).
bool IsDoubleBytePage(uint16_t codePage);

// Bytes in a code page to wide text. Code page 0 means SystemCodePage().
// Single-byte pages give one character per byte; a double-byte page gives the
// properly decoded text (one character per double-byte pair). Throws for a
// code page without a converter.
std::u16string CodePageToWide(uint16_t codePage, std::string_view bytes);
// Wide text to bytes in a code page; characters the page lacks become '?' and
// clear *lossless (when given). Double-byte pages may give two bytes per
// character.
std::string WideToCodePage(uint16_t codePage, std::u16string_view wide, bool* lossless = nullptr);

// CodePageToWide / WideToCodePage with LocaleToCodePage(lcid).
std::u16string BytesToWide(uint32_t lcid, std::string_view bytes);
std::string WideToBytes(uint32_t lcid, std::u16string_view wide, bool* lossless = nullptr);

// The character of `byte` alone in the code page (code page 0 = system). For
// a lead byte of a double-byte page, or a byte the page does not define, the
// result is U+FFFD. Table lookup after the page's first use.
char16_t CodePageByteToChar(uint16_t codePage, unsigned char byte);
// The 256-entry table behind CodePageByteToChar (valid for the program's life).
const char16_t* CodePageTable(uint16_t codePage);
// The single byte that holds `ch` in the code page and reads back as `ch`,
// or -1 when there is none.
int CodePageCharToByte(uint16_t codePage, char16_t ch);

// The table behind CodePageCharToByte (code page 0 = system): 65536 entries,
// the lowest single byte of each character or -1, valid for the program's
// life. Throws for a code page without a converter.
const int16_t* CodePageFromWide(uint16_t codePage);
// CodePageFromWide for a single-byte page; null for a double-byte page.
const int16_t* SingleBytePageFromWide(uint16_t codePage);

// Four UTF-16 characters read as one word: each 16-bit lane holds one, lane
// 0 the first.
inline uint64_t FourChars(const char16_t* w) {
  static_assert(std::endian::native == std::endian::little, "lane 0 is the low half-word");
  uint64_t x;
  std::memcpy(&x, w, sizeof x);
  return x;
}

// True when every lane of `x` (FourChars) is below U+0080.
inline bool FourAscii(uint64_t x) { return (x & 0xFF80FF80FF80FF80u) == 0; }

// The low bytes of the four lanes of `x` (FourChars), in order, to out[0..3].
inline void StoreFourLowBytes(uint64_t x, char* out) {
  x = (x | x >> 8) & 0x0000FFFF0000FFFFu;
  const uint32_t bytes = static_cast<uint32_t>(x | x >> 16);
  std::memcpy(out, &bytes, sizeof bytes);
}

// WideToCodePage for a single-byte page through its table
// (SingleBytePageFromWide), into out[0, wide.size()): characters the page
// lacks become '?'. False when one did.
inline bool WideToSingleBytes(const int16_t* fromWide, std::u16string_view wide, char* out) {
  size_t i = 0;
  // Four characters at a time while they are all ASCII: their low bytes.
  for (; wide.size() - i >= 4; i += 4) {
    const uint64_t x = FourChars(wide.data() + i);
    if (!FourAscii(x)) break;
    StoreFourLowBytes(x, out + i);
  }
  int16_t missing = 0;
  for (; i < wide.size(); ++i) {
    // Every supported single-byte page is ASCII below 0x80.
    const int16_t b = wide[i] < 0x80 ? static_cast<int16_t>(wide[i]) : fromWide[wide[i]];
    missing = int16_t(missing | b);  // -1 is the only negative entry
    out[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  return missing >= 0;
}

// Character set and single byte of one UTF-16 character: the first code page
// of the fixed list (1252, 1251, 1250, 1253, 1254, 1257, 1255, 1256, 932, 949,
// 936, 950) that holds the character as one byte and reads it back. Charset is
// DEFAULT_CHARSET for bytes below 0x80 and for characters no page holds (then
// Byte is '?' and Ok is false, unless the character is '?' itself).
struct TCharsetByte {
  int Charset = DEFAULT_CHARSET;
  char Byte = '?';
  bool Ok = false;
};
TCharsetByte CharToCharsetByte(char16_t ch);

// Each character through CharToCharsetByte: the first character that belongs
// to a particular set fixes Charset; characters of another set and characters
// without a single-byte form become '?' and clear Ok. Charset is
// DEFAULT_CHARSET for neutral text, ANSI_CHARSET for empty text.
struct TOneCharsetText {
  std::string Bytes;
  int Charset = ANSI_CHARSET;
  bool Ok = true;
};
TOneCharsetText WideToOneCharset(std::u16string_view wide);

// UTF-16LE bytes with every zero high byte replaced by 0xF1 (how the update
// table keeps bodies), and back (an odd trailing byte is ignored).
std::string WideToPackedBytes(std::u16string_view wide);
std::u16string PackedBytesToWide(std::string_view bytes);
