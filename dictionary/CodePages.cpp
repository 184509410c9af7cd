// Code pages and the byte forms of text: see CodePages.h.
#include "dictionary/CodePages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <memory>

#include "dictionary/LazySlots.h"
#include "platform/SysUtils.h"

using locale_detail::TLazySlots;

namespace {

// ---------------------------------------------------------------------------
// ICU converters and the per-page byte tables.

struct TConverterCloser {
  // Lets TConverter close its ICU converter when the unique_ptr is destroyed, including on the
  // exception paths of the callers.
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

// Gives the ICU converter name for each supported page. It returns null for any other number, and
// OpenConverter turns that null into an exception.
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

// 0 becomes the system code page; every other value passes through unchanged, so an unsupported
// page fails later, in PageSlot or OpenConverter.
uint16_t ResolvePage(uint16_t page) { return page == 0 ? SystemCodePage() : page; }

// A fresh converter for the page: no fallback mappings, so a character maps
// only to a byte sequence that reads back as itself.
TConverter OpenConverter(uint16_t page) {
  const char* name = ConverterName(page);
  if (name == nullptr) throw Exception(Format("Code page %u is not supported", page));
  UErrorCode status = U_ZERO_ERROR;
  TConverter cnv(ucnv_open(name, &status));
  // Both the status and the returned pointer are checked, so a null converter throws even when no
  // error status is set.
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
  // Indexed by byte. Entries below 0x80 are the byte itself.
  std::array<char16_t, 256> toWide{};
  // Indexed by UTF-16 code unit. 65536 int16 values come to 128 KiB, so the table is kept on the
  // heap rather than inline.
  std::unique_ptr<int16_t[]> fromWide;  // 65536 entries
};

TPageTables BuildPageTables(uint16_t page) {
  TPageTables t;
  TConverter cnv = OpenConverter(page);
  UErrorCode callbackStatus = U_ZERO_ERROR;
  // With the STOP callback, an unmapped byte or a lone lead byte makes ICU report an error instead
  // of writing a substitute, so the check below leaves U+FFFD for it.
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &callbackStatus);
  for (int b = 0; b < 256; ++b) {
    // Every listed page is ASCII below 0x80 (ICU's 932 table swaps some
    // controls the way IBM hosts do; the platform's page does not).
    if (b < 0x80) {
      t.toWide[b] = static_cast<char16_t>(b);
      continue;
    }
    // Clears any pending lead byte left from the previous byte, so each byte is decoded on its
    // own.
    ucnv_reset(cnv.get());
    const char in = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv.get(), out, 4, &in, 1, &status);
    char16_t ch = 0xFFFD;
    // Only a single code unit at or above U+0020, and not U+007F, is kept. A byte that decodes to
    // a C0 control, to two units or to nothing stays U+FFFD.
    if (U_SUCCESS(status) && n == 1 && out[0] >= 0x20 && out[0] != 0x7F) ch = out[0];
    t.toWide[b] = ch;
  }
  // The reverse holds only the pairs that read back; where a page has two
  // bytes for one character the lower byte wins.
  t.fromWide = std::make_unique<int16_t[]>(65536);
  std::fill_n(t.fromWide.get(), 65536, int16_t{-1});
  // Walking from 255 down means a lower byte overwrites a higher one. Every ASCII character maps
  // back to its own byte, for example fromWide[0x41] = 0x41. U+FFFD entries are skipped, so
  // fromWide[0xFFFD] stays -1.
  for (int b = 255; b >= 0; --b) {
    if (t.toWide[b] != 0xFFFD) t.fromWide[t.toWide[b]] = static_cast<int16_t>(b);
  }
  return t;
}

// Each supported code page has a fixed slot.
size_t PageSlot(uint16_t page) {
  // Slots 0–13 follow the same page list as ConverterName. Any other page throws here, before a
  // table is built.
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

// PageSlot throws for an unsupported page before the builder lambda reaches gPageTables.Get. The
// tables for a slot are built by BuildPageTables on the first Get for that slot.
const TPageTables& PageTables(uint16_t page) {
  page = ResolvePage(page);
  return gPageTables.Get(PageSlot(page), [page] { return BuildPageTables(page); });
}

// The from-Unicode callback of the double-byte conversions: substitutes '?'
// and records that it had to.
void CountingSubstitute(const void* context, UConverterFromUnicodeArgs* args,
                        const UChar* codeUnits, int32_t length, UChar32 codePoint,
                        UConverterCallbackReason reason, UErrorCode* err) {
  // The context is the bool passed in by WideToCodePage. For an unassigned, illegal or irregular
  // input it sets the bool, clears the error so conversion goes on, and writes a single '?'. Other
  // callback reasons are left alone.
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

// For each byte sequence the page cannot decode, it clears the error and writes one U+FFFD, so
// CodePageToWide continues instead of failing.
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
  // The character-set value paired with the page, reported for characters whose byte is 0x80 or
  // above.
  uint8_t charset;
};
// Order matters: BuildCharsetBlock takes the first page in this list that holds a character. A
// character held by both 1252 and 1250 therefore gets 1252's entry.
const TListedPage kCharsetPages[] = {{1252, 0},   {1251, 204}, {1250, 238}, {1253, 161},
                                     {1254, 162}, {1257, 186}, {1255, 177}, {1256, 178},
                                     {932, 128},  {949, 129},  {936, 134},  {950, 136}};

struct TCharsetBlock {
  std::array<uint8_t, 256> charset;  // TCharsetMap
  std::array<char, 256> byte;        // TCharMap
};

// One slot per high byte of a UTF-16 unit, each covering 256 characters.
constinit TLazySlots<TCharsetBlock> gCharsetBlocks;

// For each character of the block, the pages are scanned in list order and the first single byte
// found is kept. The character set is recorded only when that byte is 0x80 or above, so ASCII
// stays DEFAULT_CHARSET. A character no page holds keeps '?'.
TCharsetBlock BuildCharsetBlock(size_t block) {
  TCharsetBlock cb;
  cb.charset.fill(DEFAULT_CHARSET);
  cb.byte.fill('?');
  for (int l = 0; l < 256; ++l) {
    const char16_t ch = static_cast<char16_t>(block * 256 + l);
    for (size_t i = 0; i < std::size(kCharsetPages); ++i) {
      // Builds each listed page's tables on first use, so this throws if a listed page's converter
      // cannot be opened.
      const int b = CodePageCharToByte(kCharsetPages[i].page, ch);
      if (b < 0) continue;
      cb.byte[l] = static_cast<char>(b);
      if (b >= 0x80) cb.charset[l] = kCharsetPages[i].charset;
      break;
    }
  }
  return cb;
}

}  // namespace

// Does not resolve page 0; callers resolve it first.
bool IsDoubleBytePage(uint16_t codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

TCharsetByte CharToCharsetByte(char16_t ch) {
  // Example: U+0416 gives block 4 and entry 0x16.
  const size_t block = ch >> 8;
  const TCharsetBlock& cb = gCharsetBlocks.Get(block, [block] { return BuildCharsetBlock(block); });
  TCharsetByte r;
  r.Charset = cb.charset[ch & 0xFF];
  r.Byte = cb.byte[ch & 0xFF];
  // A '?' byte means no page held the character, unless the character is '?' itself.
  r.Ok = r.Byte != '?' || ch == u'?';
  return r;
}

const char16_t* CodePageTable(uint16_t codePage) { return PageTables(codePage).toWide.data(); }

int CodePageCharToByte(uint16_t codePage, char16_t ch) { return PageTables(codePage).fromWide[ch]; }

const int16_t* CodePageFromWide(uint16_t codePage) { return PageTables(codePage).fromWide.get(); }

// The page is resolved before the double-byte test, so page 0 on a double-byte system gives null.
const int16_t* SingleBytePageFromWide(uint16_t codePage) {
  codePage = ResolvePage(codePage);
  return IsDoubleBytePage(codePage) ? nullptr : CodePageFromWide(codePage);
}

char16_t CodePageByteToChar(uint16_t codePage, unsigned char byte) {
  return PageTables(codePage).toWide[byte];
}

std::u16string CodePageToWide(uint16_t codePage, std::string_view bytes) {
  // Empty input returns before any page lookup, so it neither queries the system page nor throws
  // for an unsupported page.
  if (bytes.empty()) return {};
  codePage = ResolvePage(codePage);
  if (!IsDoubleBytePage(codePage)) {
    const char16_t* table = CodePageTable(codePage);
    std::u16string out(bytes.size(), u'\0');
    // Single-byte pages decode one unit per byte through the table; undefined bytes become U+FFFD.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = table[static_cast<unsigned char>(bytes[i])];
    return out;
  }
  // Double-byte pages open a fresh converter on every call.
  TConverter cnv = OpenConverter(codePage);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv.get(), ReplacementToWide, nullptr, nullptr, nullptr, &status);
  // The output buffer holds one unit per input byte. The result is cut to n, the count ICU
  // reports.
  std::u16string out(bytes.size(), u'\0');
  int32_t n = ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()),
                            static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  // Warnings pass; any error status throws.
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    throw Exception(Format("Code page %u: %s", codePage, u_errorName(status)));
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string WideToCodePage(uint16_t codePage, std::u16string_view wide, bool* lossless) {
  // Set first so *lossless is defined even when the input is empty.
  if (lossless != nullptr) *lossless = true;
  if (wide.empty()) return {};
  codePage = ResolvePage(codePage);
  bool substituted = false;
  std::string out;
  if (!IsDoubleBytePage(codePage)) {
    out.resize(wide.size());
    substituted = !WideToSingleBytes(PageTables(codePage).fromWide.get(), wide, out.data());
  } else {
    TConverter cnv = OpenConverter(codePage);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv.get(), CountingSubstitute, &substituted, nullptr, nullptr, &status);
    // Room for two bytes per UTF-16 unit; the string is then cut to the n bytes ICU wrote.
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
  // Empty input skips LocaleToCodePage.
  if (bytes.empty()) return {};
  return CodePageToWide(LocaleToCodePage(lcid), bytes);
}

std::string WideToBytes(uint32_t lcid, std::u16string_view wide, bool* lossless) {
  // Empty input reports lossless without looking up the locale's page.
  if (wide.empty()) {
    if (lossless != nullptr) *lossless = true;
    return {};
  }
  return WideToCodePage(LocaleToCodePage(lcid), wide, lossless);
}

TOneCharsetText WideToOneCharset(std::u16string_view wide) {
  TOneCharsetText r;
  // Empty text keeps ANSI_CHARSET; otherwise Charset starts at DEFAULT_CHARSET.
  if (wide.empty()) return r;
  r.Charset = DEFAULT_CHARSET;
  r.Bytes.resize(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const TCharsetByte cb = CharToCharsetByte(wide[i]);
    // Neutral characters (DEFAULT_CHARSET) are always taken. A character is refused when it has no
    // byte, or when its set differs from one already fixed. In "Aб" followed by a Greek letter,
    // "A" is neutral, "б" fixes 1251's set, and the Greek letter becomes '?'.
    if (!cb.Ok || (cb.Charset != DEFAULT_CHARSET && r.Charset != DEFAULT_CHARSET &&
                   r.Charset != cb.Charset)) {
      r.Bytes[i] = '?';
      r.Ok = false;
      continue;
    }
    r.Bytes[i] = cb.Byte;
    // Once set, Charset cannot change, because any later differing set is refused above.
    if (cb.Charset != DEFAULT_CHARSET) r.Charset = cb.Charset;
  }
  return r;
}

// Both loops go through pointers that cannot alias, so that they run a
// vector register's worth of characters at a time.
std::string WideToPackedBytes(std::u16string_view wide) {
  // Two bytes per character, low byte first.
  std::string out(wide.size() * 2, '\0');
  const char16_t* __restrict in = wide.data();
  unsigned char* __restrict to = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0, n = wide.size(); i < n; ++i) {
    const unsigned high = in[i] >> 8;
    to[2 * i] = static_cast<unsigned char>(in[i] & 0xFF);
    // U+0041 gives 41 F1; U+0416 gives 16 04.
    to[2 * i + 1] = static_cast<unsigned char>(high == 0 ? 0xF1 : high);
  }
  return out;
}

std::u16string PackedBytesToWide(std::string_view bytes) {
  // Integer division drops an odd trailing byte.
  std::u16string out(bytes.size() / 2, u'\0');
  const unsigned char* __restrict from = reinterpret_cast<const unsigned char*>(bytes.data());
  char16_t* __restrict to = out.data();
  for (size_t i = 0, n = out.size(); i < n; ++i) {
    const unsigned high = from[2 * i + 1];
    // 0xF1 in the high position reads as zero, so 41 F1 gives U+0041.
    to[i] = static_cast<char16_t>((high == 0xF1 ? 0u : high) << 8 | from[2 * i]);
  }
  return out;
}
