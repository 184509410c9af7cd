// Locale, code page, character-set and collation utilities shared by the
// service and the editor.
//
// A locale identifier (LCID) is a u32: bits 0..9 the primary language, bits
// 10..15 the sub-language, bits 16..19 the sort identifier. Text is stored in
// the single-byte ANSI code page of its language; conversions go through ICU
// converters, single-byte pages through 256-entry tables built once.
//
// Titles are ordered by a collation of this system: every character of a fixed
// table has a weight (primary << 16 | diacritic << 8 | case); characters
// outside the table weigh 0. The per-block tables behind the lookups fill
// lazily, one block of 256 characters at a time, and live until program end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Font character sets (the numbers of the graphics interface).
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;  // here: neutral (ASCII, or no listed code page)
constexpr int SHIFTJIS_CHARSET = 128;
constexpr int HANGEUL_CHARSET = 129;
constexpr int JOHAB_CHARSET = 130;
constexpr int GB2312_CHARSET = 134;
constexpr int CHINESEBIG5_CHARSET = 136;
constexpr int GREEK_CHARSET = 161;
constexpr int TURKISH_CHARSET = 162;
constexpr int HEBREW_CHARSET = 177;
constexpr int ARABIC_CHARSET = 178;
constexpr int BALTIC_CHARSET = 186;
constexpr int RUSSIAN_CHARSET = 204;
constexpr int THAI_CHARSET = 222;
constexpr int EASTEUROPE_CHARSET = 238;

// Comparison masks for CollationWeight / CompareWeighted.
constexpr uint32_t kWeightPrimary = 0;         // primary only
constexpr uint32_t kWeightCase = 0xFF;         // primary and case
constexpr uint32_t kWeightDiacritic = 0xFF00;  // primary and diacritic
constexpr uint32_t kWeightAll = 0xFFFF;        // all three

// Flag of CompareStringLike: ignore non-spacing marks (diacritics).
constexpr uint32_t NORM_IGNORENONSPACE = 2;

// The low 16 bits (language identifier) of an LCID.
uint16_t LangIdOf(uint32_t lcid);
// sortId * 65536 + langId.
uint32_t MakeLocale(uint16_t langId, uint16_t sortId);

// English display name of the locale (at most 100 characters); empty when
// the platform does not know the identifier.
std::u16string LanguageName(uint32_t lcid);

// One language of the platform: its display name and identifier.
struct TLanguageInfo {
  std::u16string Name;
  uint32_t Lcid = 0;
};
// Every locale the platform knows that has a sub-language and a known ANSI
// code page, one per identifier, in no particular order.
std::vector<TLanguageInfo> InstalledLanguages();

// The locale's default ANSI code page; 0 for Unicode-only languages.
// Throws "Cannot convert Locale to Codepage: <language name or identifier>"
// for a language this project's table does not hold.
uint16_t LocaleToCodePage(uint32_t lcid);

// The code page of the user's locale (LC_ALL, LC_CTYPE, LANG); 1252 for the C
// locale and for languages without an ANSI code page. Computed once.
uint16_t SystemCodePage();
// The code page of a POSIX locale name ("ru_RU.UTF-8", "sr_RS@latin", "C")
// by the rule of SystemCodePage.
uint16_t PosixLocaleCodePage(std::string_view name);

// Font character set of the locale's language. Throws
// "Cannot convert Locale to Charset: <lcid in decimal>" for other languages.
int LocaleToCharset(uint32_t lcid);
// DEFAULT_CHARSET for English (primary language 9), else LocaleToCharset.
int LocaleToTextCharset(uint32_t lcid);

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

// The character's collation weight AND (0x7FFF0000 OR mask).
uint32_t CollationWeight(char16_t ch, uint32_t mask);
// Compares weight by weight, then by length: -1, 0 or 1.
int CompareWeighted(std::u16string_view a, std::u16string_view b, uint32_t mask);
// Title order: primary weights, then case; accents ignored. -1, 0 or 1.
int CompareTitles(std::u16string_view a, std::u16string_view b);

// The text without leading and trailing characters whose primary weight is
// not above the space's (controls, blanks, the spacing accents, and every
// character outside the weight table).
std::u16string TrimBlank(std::u16string_view wide);

// The platform string comparison's signature over code-page bytes of the
// locale; a length of -1 means up to the terminating zero byte. Compares by
// primary and diacritic weights (primary only with NORM_IGNORENONSPACE), the
// case weight breaking a tie. Returns -1, 0 or 1.
int CompareStringLike(uint32_t lcid, uint32_t flags, const char* s1, int len1, const char* s2,
                      int len2);
