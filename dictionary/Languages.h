// Languages: locale identifiers and what a language implies for stored text
// (its ANSI code page, its font character set, its English name), and the
// languages the platform knows.
//
// A locale identifier (LCID) is a u32: bits 0..9 the primary language, bits
// 10..15 the sub-language, bits 16..19 the sort identifier. Text is stored in
// the single-byte ANSI code page of its language. The language-to-code-page
// map is a table of this module; names and the installed list come from ICU.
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
