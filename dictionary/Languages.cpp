// Locale identifiers and what a language implies: see Languages.h.
#include "dictionary/Languages.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "platform/SysUtils.h"

namespace {

// ---------------------------------------------------------------------------
// Language -> ANSI code page. Keyed by primary language; `sub` lists the
// sub-languages that differ from the language's default page.

struct TSubPage {
  uint16_t sub;
  uint16_t page;
};

struct TLanguagePage {
  uint16_t primary;
  uint16_t page;  // default for the language; 0 = Unicode only
  std::initializer_list<TSubPage> subs;
};

const TLanguagePage kLanguagePages[] = {
    {0x01, 1256, {}},  // Arabic
    {0x02, 1251, {}},  // Bulgarian
    {0x03, 1252, {}},  // Catalan, Valencian
    // Chinese: Taiwan, Hong Kong, Macao and the Traditional neutral use Big5.
    {0x04, 936, {{1, 950}, {3, 950}, {5, 950}, {0x1f, 950}}},
    {0x05, 1250, {}},  // Czech
    {0x06, 1252, {}},  // Danish
    {0x07, 1252, {}},  // German
    {0x08, 1253, {}},  // Greek
    {0x09, 1252, {}},  // English
    {0x0a, 1252, {}},  // Spanish
    {0x0b, 1252, {}},  // Finnish
    {0x0c, 1252, {}},  // French
    {0x0d, 1255, {}},  // Hebrew
    {0x0e, 1250, {}},  // Hungarian
    {0x0f, 1252, {}},  // Icelandic
    {0x10, 1252, {}},  // Italian
    {0x11, 932, {}},   // Japanese
    {0x12, 949, {}},   // Korean
    {0x13, 1252, {}},  // Dutch
    {0x14, 1252, {}},  // Norwegian
    {0x15, 1250, {}},  // Polish
    {0x16, 1252, {}},  // Portuguese
    {0x17, 1252, {}},  // Romansh
    {0x18, 1250, {}},  // Romanian
    {0x19, 1251, {}},  // Russian
    // Croatian, Serbian and Bosnian: Latin by default, Cyrillic variants 1251.
    {0x1a,
     1250,
     {{3, 1251}, {7, 1251}, {8, 1251}, {10, 1251}, {12, 1251}, {0x19, 1251}, {0x1b, 1251}}},
    {0x1b, 1250, {}},           // Slovak
    {0x1c, 1250, {}},           // Albanian
    {0x1d, 1252, {}},           // Swedish
    {0x1e, 874, {}},            // Thai
    {0x1f, 1254, {}},           // Turkish
    {0x20, 1256, {}},           // Urdu
    {0x21, 1252, {}},           // Indonesian
    {0x22, 1251, {}},           // Ukrainian
    {0x23, 1251, {}},           // Belarusian
    {0x24, 1250, {}},           // Slovenian
    {0x25, 1257, {}},           // Estonian
    {0x26, 1257, {}},           // Latvian
    {0x27, 1257, {}},           // Lithuanian
    {0x28, 1251, {}},           // Tajik
    {0x29, 1256, {}},           // Persian
    {0x2a, 1258, {}},           // Vietnamese
    {0x2b, 0, {}},              // Armenian
    {0x2c, 1254, {{2, 1251}}},  // Azerbaijani: Latin, Cyrillic
    {0x2d, 1252, {}},           // Basque
    {0x2e, 1252, {}},           // Upper and Lower Sorbian
    {0x2f, 1251, {}},           // Macedonian
    {0x30, 1252, {}},           // Southern Sotho
    {0x31, 1252, {}},           // Tsonga
    {0x32, 1252, {}},           // Tswana
    {0x33, 1252, {}},           // Venda
    {0x34, 1252, {}},           // Xhosa
    {0x35, 1252, {}},           // Zulu
    {0x36, 1252, {}},           // Afrikaans
    {0x37, 0, {}},              // Georgian
    {0x38, 1252, {}},           // Faroese
    {0x39, 0, {}},              // Hindi
    {0x3a, 0, {}},              // Maltese
    {0x3b, 1252, {}},           // Sami
    {0x3c, 1252, {}},           // Irish
    {0x3d, 0, {}},              // Yiddish
    {0x3e, 1252, {}},           // Malay
    {0x3f, 1251, {}},           // Kazakh
    {0x40, 1251, {}},           // Kyrgyz
    {0x41, 1252, {}},           // Swahili
    {0x42, 1250, {}},           // Turkmen
    {0x43, 1254, {{2, 1251}}},  // Uzbek: Latin, Cyrillic
    {0x44, 1251, {}},           // Tatar
    {0x45, 0, {}},              // Bangla
    {0x46, 0, {{2, 1256}}},     // Punjabi: Gurmukhi, Arabic
    {0x47, 0, {}},              // Gujarati
    {0x48, 0, {}},              // Odia
    {0x49, 0, {}},              // Tamil
    {0x4a, 0, {}},              // Telugu
    {0x4b, 0, {}},              // Kannada
    {0x4c, 0, {}},              // Malayalam
    {0x4d, 0, {}},              // Assamese
    {0x4e, 0, {}},              // Marathi
    {0x4f, 0, {}},              // Sanskrit
    {0x50, 1251, {{2, 0}}},     // Mongolian: Cyrillic, Traditional
    {0x51, 0, {}},              // Tibetan
    {0x52, 1252, {}},           // Welsh
    {0x53, 0, {}},              // Khmer
    {0x54, 0, {}},              // Lao
    {0x55, 0, {}},              // Burmese
    {0x56, 1252, {}},           // Galician
    {0x57, 0, {}},              // Konkani
    {0x58, 0, {}},              // Manipuri
    {0x59, 0, {{2, 1256}}},     // Sindhi: Devanagari, Arabic
    {0x5a, 0, {}},              // Syriac
    {0x5b, 0, {}},              // Sinhala
    {0x5c, 0, {}},              // Cherokee
    {0x5d, 0, {{2, 1252}}},     // Inuktitut: Syllabics, Latin
    {0x5e, 0, {}},              // Amharic
    {0x5f, 1252, {{4, 0}}},     // Tamazight: Latin, Tifinagh
    {0x60, 0, {}},              // Kashmiri
    {0x61, 0, {}},              // Nepali
    {0x62, 1252, {}},           // Western Frisian
    {0x63, 1256, {}},           // Pashto
    {0x64, 1252, {}},           // Filipino
    {0x65, 0, {}},              // Divehi
    {0x67, 1252, {}},           // Fulah
    {0x68, 1252, {}},           // Hausa
    {0x6a, 1252, {}},           // Yoruba
    {0x6b, 1252, {}},           // Quechua
    {0x6c, 1252, {}},           // Northern Sotho
    {0x6d, 1251, {}},           // Bashkir
    {0x6e, 1252, {}},           // Luxembourgish
    {0x6f, 1252, {}},           // Kalaallisut
    {0x70, 1252, {}},           // Igbo
    {0x73, 0, {}},              // Tigrinya
    {0x74, 1252, {}},           // Guarani
    {0x75, 1252, {}},           // Hawaiian
    {0x77, 1252, {}},           // Somali
    {0x78, 0, {}},              // Yi
    {0x7a, 1252, {}},           // Mapuche
    {0x7c, 1252, {}},           // Mohawk
    {0x7e, 1252, {}},           // Breton
    {0x80, 1256, {}},           // Uyghur
    {0x81, 0, {}},              // Maori
    {0x82, 1252, {}},           // Occitan
    {0x83, 1252, {}},           // Corsican
    {0x84, 1252, {}},           // Alsatian
    {0x85, 1251, {}},           // Sakha
    {0x86, 1252, {}},           // K'iche'
    {0x87, 1252, {}},           // Kinyarwanda
    {0x88, 1252, {}},           // Wolof
    {0x8c, 1256, {}},           // Dari
    {0x91, 1252, {}},           // Scottish Gaelic
    {0x92, 1256, {}},           // Central Kurdish
};

// The ANSI code page of a language identifier, or -1 when the table lacks it.
int AnsiCodePageOf(uint16_t langId) {
  // Index of each primary language's row, built once.
  static const std::array<int16_t, 1024> rows = [] {
    std::array<int16_t, 1024> r;
    r.fill(-1);
    for (size_t i = 0; i < std::size(kLanguagePages); ++i) {
      r[kLanguagePages[i].primary] = static_cast<int16_t>(i);
    }
    return r;
  }();
  const int row = rows[langId & 0x3FF];
  if (row < 0) return -1;
  const TLanguagePage& lp = kLanguagePages[row];
  const uint16_t sub = langId >> 10;
  for (const TSubPage& sp : lp.subs) {
    if (sp.sub == sub) return sp.page;
  }
  return lp.page;
}

uint16_t ComputeSystemCodePage() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return PosixLocaleCodePage(v);
  }
  return 1252;
}

}  // namespace

uint16_t LangIdOf(uint32_t lcid) { return static_cast<uint16_t>(lcid & 0xFFFF); }

uint32_t MakeLocale(uint16_t langId, uint16_t sortId) { return uint32_t{sortId} * 65536 + langId; }

std::u16string LanguageName(uint32_t lcid) {
  char locale[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(lcid, locale, sizeof locale, &status);
  if (U_FAILURE(status) || n <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  UChar name[256];
  status = U_ZERO_ERROR;
  int32_t len = uloc_getDisplayName(locale, "en", name, 256, &status);
  if (U_FAILURE(status) || len <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(name),
                        static_cast<size_t>(std::min<int32_t>(len, 100)));
}

std::vector<TLanguageInfo> InstalledLanguages() {
  std::vector<TLanguageInfo> out;
  std::set<uint32_t> seen;
  const int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t lcid = uloc_getLCID(uloc_getAvailable(i));
    if (lcid == 0 || (lcid & 0xFFFF) >> 10 == 0) continue;
    if (AnsiCodePageOf(static_cast<uint16_t>(lcid)) < 0) continue;
    if (!seen.insert(lcid).second) continue;
    std::u16string name = LanguageName(lcid);
    if (name.empty()) continue;
    out.push_back({std::move(name), lcid});
  }
  return out;
}

uint16_t LocaleToCodePage(uint32_t lcid) {
  const int page = AnsiCodePageOf(LangIdOf(lcid));
  if (page < 0) {
    std::string name = WideToUtf8(LanguageName(lcid));
    if (name.empty()) name = Format("%u", lcid);
    throw Exception("Cannot convert Locale to Codepage: " + name);
  }
  return static_cast<uint16_t>(page);
}

uint16_t PosixLocaleCodePage(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  std::string locale(name);
  std::string modifier;
  if (size_t at = locale.find('@'); at != std::string::npos) {
    modifier = locale.substr(at + 1);
    locale.erase(at);
  }
  if (size_t dot = locale.find('.'); dot != std::string::npos) locale.erase(dot);
  if (locale.empty() || locale == "C" || locale == "POSIX") return 1252;
  if (modifier == "latin" || modifier == "cyrillic") {
    const std::string script = modifier == "latin" ? "_Latn" : "_Cyrl";
    const size_t underscore = locale.find('_');
    locale = underscore == std::string::npos
                 ? locale + script
                 : locale.substr(0, underscore) + script + locale.substr(underscore);
  }
  // The likely script decides between the Latin and Cyrillic pages of
  // languages written in both (sr_RS is Cyrillic, uz_UZ Latin).
  char likely[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  uloc_addLikelySubtags(locale.c_str(), likely, sizeof likely, &status);
  uint32_t lcid = 0;
  if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING) lcid = uloc_getLCID(likely);
  if (lcid == 0) lcid = uloc_getLCID(locale.c_str());
  const int page = lcid == 0 ? -1 : AnsiCodePageOf(static_cast<uint16_t>(lcid));
  return page > 0 ? static_cast<uint16_t>(page) : 1252;
}

uint16_t SystemCodePage() {
  static const uint16_t page = ComputeSystemCodePage();
  return page;
}

int LocaleToCharset(uint32_t lcid) {
  const uint32_t primary = lcid & 0x3FF;
  const uint32_t sub = (lcid & 0xFFFF) >> 10;
  switch (primary) {
    case 1:
      return ARABIC_CHARSET;
    case 2:
    case 25:
    case 34:
    case 35:
    case 47:
      return RUSSIAN_CHARSET;
    case 3:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 16:
    case 19:
    case 20:
    case 22:
    case 29:
    case 33:
    case 41:
    case 45:
    case 54:
    case 56:
      return ANSI_CHARSET;
    case 4:
      return sub == 2 ? GB2312_CHARSET : CHINESEBIG5_CHARSET;
    case 5:
    case 14:
    case 21:
    case 24:
    case 27:
    case 28:
    case 36:
      return EASTEUROPE_CHARSET;
    case 8:
      return GREEK_CHARSET;
    case 13:
      return HEBREW_CHARSET;
    case 17:
      return SHIFTJIS_CHARSET;
    case 18:
      return sub == 2 ? JOHAB_CHARSET : HANGEUL_CHARSET;
    case 26:
      // Serbian and Bosnian in Cyrillic script; the rest is Latin.
      return (sub == 3 || sub == 7 || sub == 8 || sub == 10 || sub == 12) ? RUSSIAN_CHARSET
                                                                          : ANSI_CHARSET;
    case 30:
      return THAI_CHARSET;
    case 31:
      return TURKISH_CHARSET;
    case 37:
    case 38:
    case 39:
      return BALTIC_CHARSET;
    default:
      throw Exception(Format("Cannot convert Locale to Charset: %u", lcid));
  }
}

int LocaleToTextCharset(uint32_t lcid) {
  return (lcid & 0x3FF) == 9 ? DEFAULT_CHARSET : LocaleToCharset(lcid);
}
