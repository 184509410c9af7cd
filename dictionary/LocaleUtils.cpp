// Locale, code page, character-set and collation utilities: see LocaleUtils.h.
#include "dictionary/LocaleUtils.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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

// ---------------------------------------------------------------------------
// ICU converters and the per-page byte tables.

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

bool IsDoubleBytePage(uint16_t page) {
  return page == 932 || page == 936 || page == 949 || page == 950;
}

const char* ConverterName(uint16_t page) {
  switch (page) {
    case 874:
      return "windows-874";
    case 932:
      return "windows-932";
    case 936:
      return "windows-936";
    case 949:
      return "windows-949";
    case 950:
      return "windows-950";
    case 1250:
      return "windows-1250";
    case 1251:
      return "windows-1251";
    case 1252:
      return "windows-1252";
    case 1253:
      return "windows-1253";
    case 1254:
      return "windows-1254";
    case 1255:
      return "windows-1255";
    case 1256:
      return "windows-1256";
    case 1257:
      return "windows-1257";
    case 1258:
      return "windows-1258";
    default:
      return nullptr;
  }
}

uint16_t ResolvePage(uint16_t page) { return page == 0 ? SystemCodePage() : page; }

// A fresh converter for the page: no fallback mappings, so a character maps
// only to a byte sequence that reads back as itself.
TConverter OpenConverter(uint16_t page) {
  const char* name = ConverterName(page);
  if (name == nullptr) throw Exception(Format("Code page %u is not supported", page));
  UErrorCode status = U_ZERO_ERROR;
  TConverter cnv(ucnv_open(name, &status));
  if (U_FAILURE(status) || !cnv) {
    throw Exception(Format("Code page %u: %s", page, u_errorName(status)));
  }
  ucnv_setFallback(cnv.get(), false);
  return cnv;
}

// One code page's tables: the character of each single byte (U+FFFD for a
// lead byte or an undefined byte), and the single byte of each character that
// reads back as that character (-1 where the page has none).
struct TPageTables {
  std::array<char16_t, 256> toWide{};
  std::unique_ptr<int16_t[]> fromWide;  // 65536 entries
};

TPageTables BuildPageTables(uint16_t page) {
  TPageTables t;
  TConverter cnv = OpenConverter(page);
  UErrorCode callbackStatus = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &callbackStatus);
  for (int b = 0; b < 256; ++b) {
    // Every listed page is ASCII below 0x80 (ICU's 932 table swaps some
    // controls the way IBM hosts do; the platform's page does not).
    if (b < 0x80) {
      t.toWide[b] = static_cast<char16_t>(b);
      continue;
    }
    ucnv_reset(cnv.get());
    const char in = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv.get(), out, 4, &in, 1, &status);
    char16_t ch = 0xFFFD;
    if (U_SUCCESS(status) && n == 1 && out[0] >= 0x20 && out[0] != 0x7F) ch = out[0];
    t.toWide[b] = ch;
  }
  // The reverse holds only the pairs that read back; where a page has two
  // bytes for one character the lower byte wins.
  t.fromWide = std::make_unique<int16_t[]>(65536);
  std::fill_n(t.fromWide.get(), 65536, int16_t{-1});
  for (int b = 255; b >= 0; --b) {
    if (t.toWide[b] != 0xFFFD) t.fromWide[t.toWide[b]] = static_cast<int16_t>(b);
  }
  return t;
}

// Process-wide lazily built tables: published through an atomic pointer, so a
// lookup after the first use is one load.
template <typename T>
class TLazySlots {
 public:
  constexpr TLazySlots() = default;

  template <typename Build>
  const T& Get(size_t i, Build build) {
    const T* p = slots_[i].load(std::memory_order_acquire);
    if (p != nullptr) return *p;
    return Fill(i, build);
  }

 private:
  // Out of line, so that the lookup above inlines into the hot loops.
  template <typename Build>
  [[gnu::noinline]] const T& Fill(size_t i, Build build) {
    std::lock_guard<std::mutex> lock(mutex_);
    const T* p = slots_[i].load(std::memory_order_relaxed);
    if (p == nullptr) {
      owned_[i] = std::make_unique<T>(build());
      p = owned_[i].get();
      slots_[i].store(p, std::memory_order_release);
    }
    return *p;
  }

  std::mutex mutex_;
  std::array<std::atomic<const T*>, 256> slots_{};
  std::array<std::unique_ptr<T>, 256> owned_;
};

// Each supported code page has a fixed slot.
size_t PageSlot(uint16_t page) {
  switch (page) {
    case 874:
      return 0;
    case 932:
      return 1;
    case 936:
      return 2;
    case 949:
      return 3;
    case 950:
      return 4;
    case 1250:
      return 5;
    case 1251:
      return 6;
    case 1252:
      return 7;
    case 1253:
      return 8;
    case 1254:
      return 9;
    case 1255:
      return 10;
    case 1256:
      return 11;
    case 1257:
      return 12;
    case 1258:
      return 13;
    default:
      throw Exception(Format("Code page %u is not supported", page));
  }
}

// Namespace-scope and constant-initialised: no guard on the hot path.
constinit TLazySlots<TPageTables> gPageTables;

const TPageTables& PageTables(uint16_t page) {
  page = ResolvePage(page);
  return gPageTables.Get(PageSlot(page), [page] { return BuildPageTables(page); });
}

// The from-Unicode callback of the double-byte conversions: substitutes '?'
// and records that it had to.
void CountingSubstitute(const void* context, UConverterFromUnicodeArgs* args,
                        const UChar* codeUnits, int32_t length, UChar32 codePoint,
                        UConverterCallbackReason reason, UErrorCode* err) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    *static_cast<bool*>(const_cast<void*>(context)) = true;
    *err = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
    return;
  }
  (void)codeUnits;
  (void)length;
  (void)codePoint;
}

void ReplacementToWide(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    *err = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
  }
}

// ---------------------------------------------------------------------------
// Character sets of the fixed code page list.

struct TListedPage {
  uint16_t page;
  uint8_t charset;
};
const TListedPage kCharsetPages[] = {{1252, 0},   {1251, 204}, {1250, 238}, {1253, 161},
                                     {1254, 162}, {1257, 186}, {1255, 177}, {1256, 178},
                                     {932, 128},  {949, 129},  {936, 134},  {950, 136}};

struct TCharsetBlock {
  std::array<uint8_t, 256> charset;  // TCharsetMap
  std::array<char, 256> byte;        // TCharMap
};

constinit TLazySlots<TCharsetBlock> gCharsetBlocks;

TCharsetBlock BuildCharsetBlock(size_t block) {
  TCharsetBlock cb;
  cb.charset.fill(DEFAULT_CHARSET);
  cb.byte.fill('?');
  for (int l = 0; l < 256; ++l) {
    const char16_t ch = static_cast<char16_t>(block * 256 + l);
    for (size_t i = 0; i < std::size(kCharsetPages); ++i) {
      const int b = CodePageCharToByte(kCharsetPages[i].page, ch);
      if (b < 0) continue;
      cb.byte[l] = static_cast<char>(b);
      if (b >= 0x80) cb.charset[l] = kCharsetPages[i].charset;
      break;
    }
  }
  return cb;
}

// ---------------------------------------------------------------------------
// Collation weights.

// Groups of the weight table in ascending primary order; the characters of a
// group share one primary weight (they are listed by ascending diacritic,
// then case weight). Control characters come before, weighing their code.
const char16_t* const kWeightGroups[] = {
    // Blanks, punctuation, symbols and digits.
    u"\t", u"\n", u"\v", u"\f", u"\r", u"\u0085",
    u" \u00A0_\u00B4\u0384`\u02D8^\u00A8\u0385\u02DD\u02DC\u02D9\u00B8\u02DB\u00AF", u"\u00AD",
    u"-", u"\u2013", u"\u2014", u"\u2015", u",", u";", u":", u"!", u"¡", u"?", u"¿", u".", u"·",
    u"'", u"\u2018", u"\u2019", u"\u201A", u"\u2039", u"\u203A", u"\"", u"\u201C", u"\u201D",
    u"\u201E", u"«", u"»", u"(", u")", u"[", u"]", u"{", u"}", u"§", u"¶", u"©", u"®", u"@", u"*",
    u"/", u"\\", u"&", u"#", u"%", u"\u2030", u"\u2020", u"\u2021", u"\u2022", u"\u02C6", u"\u02C7",
    u"°", u"+", u"±", u"÷", u"×", u"<", u"=", u">", u"¬", u"|", u"¦", u"~", u"¤", u"¢", u"$", u"£",
    u"¥", u"€", u"0", u"1¹", u"2²", u"3³", u"4", u"5", u"6", u"7", u"8", u"9",
    // Latin letters.
    u"AaªÁáÀàĂăÂâÅåÄäÃãĄąĀā", u"Ææ", u"Bb", u"CcĆćČčÇç", u"DdĎď", u"Đđ", u"Ðð",
    u"EeÉéÈèÊêĚěËëĖėĘęĒē", u"Ff", u"ƒ", u"GgĞğĢģ", u"Hh", u"IiÍíÌìÎîÏïİĮįĪī", u"ı", u"Jj", u"KkĶķ",
    u"LlĹĺĽľĻļ", u"Łł", u"Mm", u"NnŃńŇňÑñŅņ", u"OoºÓóÒòÔôÖöŐőÕõŌō", u"Øø", u"Pp", u"Qq",
    u"RrŔŕŘřŖŗ", u"SsŚśŠšŞş", u"TtŤťŢţ", u"UuÚúÙùÛûŮůÜüŰűŲųŪū", u"Vv", u"Ww", u"Xx", u"YyÝýŸÿ",
    u"ZzŹźŽžŻż", u"Þþ",
    // Greek letters.
    u"ΑαΆά", u"Ββ", u"Γγ", u"Δδ", u"ΕεΈέ", u"Ζζ", u"ΗηΉή", u"Θθ", u"ΙιΊίΪϊΐ", u"Κκ", u"Λλ", u"Μµμ",
    u"Νν", u"Ξξ", u"ΟοΌό", u"Ππ", u"Ρρ", u"Σσς", u"Ττ", u"ΥυΎύΫϋΰ", u"Φφ", u"Χχ", u"Ψψ", u"ΩωΏώ",
    // Cyrillic letters.
    u"Аа", u"Бб", u"Вв", u"ГгґҐ", u"Дд", u"Ђђ", u"Ѓѓ", u"ЕеЁё", u"Єє", u"Жж", u"Зз", u"Ѕѕ", u"Ии",
    u"Іі", u"Її", u"Йй", u"Јј", u"Кк", u"Лл", u"Љљ", u"Мм", u"Нн", u"Њњ", u"Оо", u"Пп", u"Рр",
    u"Сс", u"Тт", u"Ћћ", u"Ќќ", u"Уу", u"Ўў", u"Фф", u"Хх", u"Цц", u"Чч", u"Џџ", u"Шш", u"Щщ",
    u"Ъъ", u"Ыы", u"Ьь", u"Ээ", u"Юю", u"Яя"};

struct TDiacritic {
  uint8_t weight;
  const char16_t* chars;
};
// Characters with a diacritic weight other than 0x20 (no diacritic); the
// spacing accents of the space's group carry the weight of their accent.
const TDiacritic kDiacritics[] = {
    {0x21, u"_"},
    {0x32, u"ÁáĆćÉéÍíĹĺŃńÓóŔŕŚśÚúÝýŹźΆάΈέΉήΊίΌόΎύΏώ\u00B4\u0384"},
    {0x35, u"ÀàÈèÌìÒòÙù`"},
    {0x37, u"ĂăĞğ\u02D8"},
    {0x3C, u"ÂâÊêÎîÔôÛû^"},
    {0x41, u"ČčĎďĚěĽľŇňŘřŠšŤťŽž"},
    {0x43, u"ÅåŮů"},
    {0x47, u"ÄäËëÏïÖöÜüŸÿΪϊΫϋЁё\u00A8"},
    {0x48, u"ΐΰ\u0385"},
    {0x4D, u"ŐőŰű\u02DD"},
    {0x4E, u"ÃãÑñÕõ\u02DC"},
    {0x52, u"ĖėİŻż\u02D9"},
    {0x55, u"ÇçĢģĶķĻļŅņŖŗŞşŢţґҐ\u00B8"},
    {0x58, u"ĄąĘęĮįŲų\u02DB"},
    {0x5A, u"ĀāĒēĪīŌōŪū\u00AF"},
};

struct TCaseException {
  char16_t ch;
  uint8_t weight;
};
const TCaseException kCaseExceptions[] = {{u'¹', 0x14}, {u'²', 0x14},   {u'³', 0x14}, {u'ª', 0x14},
                                          {u'º', 0x14}, {u'µ', 0x04},   {u'ґ', 0x04}, {u'Ґ', 0x0A},
                                          {u'ς', 0x19}, {0x00A0, 0x1B}, {u'İ', 0x08}, {u'ı', 0x02},
                                          {u'ƒ', 0x02}, {u'ΐ', 0x02},   {u'ΰ', 0x02}};

uint8_t DiacriticWeight(char16_t ch) {
  for (const TDiacritic& d : kDiacritics) {
    for (const char16_t* p = d.chars; *p; ++p) {
      if (*p == ch) return d.weight;
    }
  }
  return 0x20;
}

uint8_t CaseWeight(char16_t ch) {
  for (const TCaseException& e : kCaseExceptions) {
    if (e.ch == ch) return e.weight;
  }
  return u_islower(ch) ? 0x08 : 0x02;
}

bool IsWeightedControl(char16_t ch) {
  return (ch >= 0x01 && ch <= 0x08) || (ch >= 0x0E && ch <= 0x1F) || (ch >= 0x7F && ch <= 0x84) ||
         (ch >= 0x86 && ch <= 0x9F);
}

// Primary weights of the listed groups start above every control's.
constexpr uint32_t kFirstGroupWeight = 0x100;

using TIndexMap = std::array<uint32_t, 256>;

TIndexMap BuildIndexMap(size_t block) {
  TIndexMap map{};
  for (int l = 0; l < 256; ++l) {
    const char16_t ch = static_cast<char16_t>(block * 256 + l);
    if (IsWeightedControl(ch)) map[l] = static_cast<uint32_t>(ch) << 16;
  }
  uint32_t primary = kFirstGroupWeight;
  for (const char16_t* group : kWeightGroups) {
    for (const char16_t* p = group; *p; ++p) {
      if (static_cast<size_t>(*p >> 8) != block) continue;
      map[*p & 0xFF] = primary << 16 | uint32_t{DiacriticWeight(*p)} << 8 | CaseWeight(*p);
    }
    ++primary;
  }
  return map;
}

// Namespace-scope and constant-initialised: no guard on the hot path.
constinit TLazySlots<TIndexMap> gIndexMaps;

inline uint32_t FullWeight(char16_t ch) {
  const size_t block = ch >> 8;
  return gIndexMaps.Get(block, [block] { return BuildIndexMap(block); })[ch & 0xFF];
}

// ---------------------------------------------------------------------------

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

TCharsetByte CharToCharsetByte(char16_t ch) {
  const size_t block = ch >> 8;
  const TCharsetBlock& cb = gCharsetBlocks.Get(block, [block] { return BuildCharsetBlock(block); });
  TCharsetByte r;
  r.Charset = cb.charset[ch & 0xFF];
  r.Byte = cb.byte[ch & 0xFF];
  r.Ok = r.Byte != '?' || ch == u'?';
  return r;
}

const char16_t* CodePageTable(uint16_t codePage) { return PageTables(codePage).toWide.data(); }

int CodePageCharToByte(uint16_t codePage, char16_t ch) { return PageTables(codePage).fromWide[ch]; }

char16_t CodePageByteToChar(uint16_t codePage, unsigned char byte) {
  return PageTables(codePage).toWide[byte];
}

std::u16string CodePageToWide(uint16_t codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  codePage = ResolvePage(codePage);
  if (!IsDoubleBytePage(codePage)) {
    const char16_t* table = CodePageTable(codePage);
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = table[static_cast<unsigned char>(bytes[i])];
    return out;
  }
  TConverter cnv = OpenConverter(codePage);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv.get(), ReplacementToWide, nullptr, nullptr, nullptr, &status);
  std::u16string out(bytes.size(), u'\0');
  int32_t n = ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()),
                            static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    throw Exception(Format("Code page %u: %s", codePage, u_errorName(status)));
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string WideToCodePage(uint16_t codePage, std::u16string_view wide, bool* lossless) {
  if (lossless != nullptr) *lossless = true;
  if (wide.empty()) return {};
  codePage = ResolvePage(codePage);
  bool substituted = false;
  std::string out;
  if (!IsDoubleBytePage(codePage)) {
    const int16_t* fromWide = PageTables(codePage).fromWide.get();
    out.resize(wide.size());
    char* o = out.data();
    int16_t missing = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
      // Every supported single-byte page is ASCII below 0x80.
      const int16_t b = wide[i] < 0x80 ? static_cast<int16_t>(wide[i]) : fromWide[wide[i]];
      missing |= b;  // -1 is the only negative entry
      o[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    substituted = missing < 0;
  } else {
    TConverter cnv = OpenConverter(codePage);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv.get(), CountingSubstitute, &substituted, nullptr, nullptr, &status);
    out.resize(wide.size() * 2);
    int32_t n = ucnv_fromUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(wide.data()),
                                static_cast<int32_t>(wide.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
      throw Exception(Format("Code page %u: %s", codePage, u_errorName(status)));
    }
    out.resize(static_cast<size_t>(n));
  }
  if (lossless != nullptr) *lossless = !substituted;
  return out;
}

std::u16string BytesToWide(uint32_t lcid, std::string_view bytes) {
  if (bytes.empty()) return {};
  return CodePageToWide(LocaleToCodePage(lcid), bytes);
}

std::string WideToBytes(uint32_t lcid, std::u16string_view wide, bool* lossless) {
  if (wide.empty()) {
    if (lossless != nullptr) *lossless = true;
    return {};
  }
  return WideToCodePage(LocaleToCodePage(lcid), wide, lossless);
}

TOneCharsetText WideToOneCharset(std::u16string_view wide) {
  TOneCharsetText r;
  if (wide.empty()) return r;
  r.Charset = DEFAULT_CHARSET;
  r.Bytes.resize(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const TCharsetByte cb = CharToCharsetByte(wide[i]);
    if (!cb.Ok || (cb.Charset != DEFAULT_CHARSET && r.Charset != DEFAULT_CHARSET &&
                   r.Charset != cb.Charset)) {
      r.Bytes[i] = '?';
      r.Ok = false;
      continue;
    }
    r.Bytes[i] = cb.Byte;
    if (cb.Charset != DEFAULT_CHARSET) r.Charset = cb.Charset;
  }
  return r;
}

std::string WideToPackedBytes(std::u16string_view wide) {
  std::string out(wide.size() * 2, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t ch = wide[i];
    out[2 * i] = static_cast<char>(ch & 0xFF);
    const unsigned char high = static_cast<unsigned char>(ch >> 8);
    out[2 * i + 1] = static_cast<char>(high == 0 ? 0xF1 : high);
  }
  return out;
}

std::u16string PackedBytesToWide(std::string_view bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char low = static_cast<unsigned char>(bytes[2 * i]);
    unsigned char high = static_cast<unsigned char>(bytes[2 * i + 1]);
    if (high == 0xF1) high = 0;
    out[i] = static_cast<char16_t>(high << 8 | low);
  }
  return out;
}

uint32_t CollationWeight(char16_t ch, uint32_t mask) {
  return FullWeight(ch) & (0x7FFF0000u | mask);
}

int CompareWeighted(std::u16string_view a, std::u16string_view b, uint32_t mask) {
  const uint32_t m = 0x7FFF0000u | mask;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const uint32_t wa = FullWeight(a[i]) & m;
    const uint32_t wb = FullWeight(b[i]) & m;
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareTitles(std::u16string_view a, std::u16string_view b) {
  const int r = CompareWeighted(a, b, kWeightPrimary);
  return r != 0 ? r : CompareWeighted(a, b, kWeightCase);
}

std::u16string TrimBlank(std::u16string_view wide) {
  const uint32_t space = CollationWeight(u' ', 0);
  size_t first = 0;
  size_t last = wide.size();
  while (first < last && CollationWeight(wide[first], 0) <= space) ++first;
  while (last > first && CollationWeight(wide[last - 1], 0) <= space) --last;
  return std::u16string(wide.substr(first, last - first));
}

namespace {

// CompareWeighted over single-byte text, read through the page's table
// without building wide strings (the table engine calls this for every
// comparison of its index).
int CompareWeightedBytes(const char16_t* table, std::string_view a, std::string_view b,
                         uint32_t mask) {
  const uint32_t m = 0x7FFF0000u | mask;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const uint32_t wa = FullWeight(table[static_cast<unsigned char>(a[i])]) & m;
    const uint32_t wb = FullWeight(table[static_cast<unsigned char>(b[i])]) & m;
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

int CompareStringLike(uint32_t lcid, uint32_t flags, const char* s1, int len1, const char* s2,
                      int len2) {
  const std::string_view a(s1, len1 < 0 ? std::strlen(s1) : static_cast<size_t>(len1));
  const std::string_view b(s2, len2 < 0 ? std::strlen(s2) : static_cast<size_t>(len2));
  const uint32_t mask = (flags & NORM_IGNORENONSPACE) != 0 ? 0 : kWeightDiacritic;
  if (a.empty() && b.empty()) return 0;
  const uint16_t page = ResolvePage(LocaleToCodePage(lcid));
  if (!IsDoubleBytePage(page)) {
    const char16_t* table = CodePageTable(page);
    const int r = CompareWeightedBytes(table, a, b, mask);
    return r != 0 ? r : CompareWeightedBytes(table, a, b, mask | kWeightCase);
  }
  const std::u16string w1 = CodePageToWide(page, a);
  const std::u16string w2 = CodePageToWide(page, b);
  const int r = CompareWeighted(w1, w2, mask);
  return r != 0 ? r : CompareWeighted(w1, w2, mask | kWeightCase);
}
