// Code pages, character sets of characters and the byte forms of text.
#include <gtest/gtest.h>

#include <string>

#include "dictionary/CodePages.h"
#include "dictionary/tests/ErrorOf.h"
#include "platform/SysUtils.h"

namespace {

// Each case gives a character, the charset chosen for it, its byte there and whether it was
// carried. A character no listed charset holds, such as 中 or a lone surrogate 0xD800, comes back
// as '?' in DEFAULT_CHARSET with Ok false. A real '?' gives the same byte with Ok true, so only Ok
// tells the two apart.
TEST(Locale, CharToCharsetByte) {
  struct Case {
    char16_t ch;
    int charset;
    unsigned char byte;
    bool ok;
  } cases[] = {
      {u'é', ANSI_CHARSET, 0xE9, true},      {u'ж', RUSSIAN_CHARSET, 0xE6, true},
      {u'A', DEFAULT_CHARSET, 'A', true},    {u'中', DEFAULT_CHARSET, '?', false},
      {u'?', DEFAULT_CHARSET, '?', true},    {u'ř', EASTEUROPE_CHARSET, 0xF8, true},
      {u'α', GREEK_CHARSET, 0xE1, true},     {u'ğ', TURKISH_CHARSET, 0xF0, true},
      {u'ā', BALTIC_CHARSET, 0xE2, true},    {u'א', HEBREW_CHARSET, 0xE0, true},
      {u'ب', ARABIC_CHARSET, 0xC8, true},    {0xFF61, SHIFTJIS_CHARSET, 0xA1, true},
      {u'€', ANSI_CHARSET, 0x80, true},      {0x0E01, DEFAULT_CHARSET, '?', false},
      {0xD800, DEFAULT_CHARSET, '?', false}, {u'\r', DEFAULT_CHARSET, '\r', true},
  };
  for (const Case& c : cases) {
    const TCharsetByte r = CharToCharsetByte(c.ch);
    // The stream prints the code point in hex, so a failing case names its character.
    EXPECT_EQ(r.Charset, c.charset) << "U+" << std::hex << unsigned(c.ch);
    EXPECT_EQ(static_cast<unsigned char>(r.Byte), c.byte) << "U+" << std::hex << unsigned(c.ch);
    EXPECT_EQ(r.Ok, c.ok) << "U+" << std::hex << unsigned(c.ch);
  }
}

TEST(Locale, CodePageTables) {
  EXPECT_EQ(CodePageByteToChar(1252, 0x80), u'€');
  EXPECT_EQ(CodePageByteToChar(1251, 0xC0), u'А');
  EXPECT_EQ(CodePageByteToChar(932, 0x7F), 0x007F);  // ASCII, not the host swap
  EXPECT_EQ(CodePageByteToChar(932, 0x1A), 0x001A);
  EXPECT_EQ(CodePageByteToChar(932, 0xA1), 0xFF61);
  EXPECT_EQ(CodePageByteToChar(932, 0x81), 0xFFFD);  // lead byte alone
  EXPECT_EQ(CodePageCharToByte(1250, u'ř'), 0xF8);
  // -1 means the page has no byte for the character: ř is in 1250 (0xF8) but not in 1252.
  EXPECT_EQ(CodePageCharToByte(1252, u'ř'), -1);
  EXPECT_EQ(CodePageCharToByte(874, 0x0E01), 0xA1);
  EXPECT_EQ(ErrorOf([] { CodePageTable(437); }), "Code page 437 is not supported");
  // The conversions copy ASCII without looking it up: every page must agree.
  for (uint16_t page :
       {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    // The char16_t counter stops after 0x7F, so every page is checked both ways for all 128 ASCII
    // codes.
    for (char16_t ch = 0; ch < 0x80; ++ch) {
      ASSERT_EQ(CodePageCharToByte(page, ch), ch) << page;
      ASSERT_EQ(CodePageByteToChar(page, static_cast<unsigned char>(ch)), ch) << page;
    }
  }
}

TEST(Locale, BytesAndWide) {
  const std::u16string russian = u"Привет, мир";
  bool lossless = false;
  const std::string bytes = WideToBytes(1049, russian, &lossless);
  EXPECT_TRUE(lossless);
  // Each Cyrillic letter is one byte in the Russian locale's page, so the byte count equals the 11
  // UTF-16 units.
  EXPECT_EQ(bytes.size(), russian.size());
  EXPECT_EQ(BytesToWide(1049, bytes), russian);

  EXPECT_EQ(WideToBytes(1033, u"aЖb", &lossless), "a?b");
  EXPECT_FALSE(lossless);
  // The flag is set on every call, not only cleared: after the lossy "aЖb", the empty input turns
  // it back to true.
  EXPECT_EQ(WideToBytes(1033, u"", &lossless), "");
  EXPECT_TRUE(lossless);
  EXPECT_EQ(BytesToWide(1033, ""), u"");

  // Double-byte pages keep whole characters.
  const std::string japanese = WideToBytes(1041, u"日本ｱ", &lossless);
  EXPECT_TRUE(lossless);
  // 日 and 本 take two bytes each and halfwidth ｱ takes one: 2 + 2 + 1 = 5.
  EXPECT_EQ(japanese.size(), 5u);
  EXPECT_EQ(BytesToWide(1041, japanese), u"日本ｱ");
  EXPECT_EQ(WideToBytes(2052, u"中文x", &lossless).size(), 5u);
  EXPECT_TRUE(lossless);
  // The emoji is a surrogate pair of two units, yet it leaves a single '?'.
  EXPECT_EQ(WideToBytes(1041, u"a\U0001F600", &lossless), "a?");
  EXPECT_FALSE(lossless);
  // A truncated double-byte sequence reads as U+FFFD instead of failing.
  EXPECT_EQ(BytesToWide(1041, "a\x93"), u"a\uFFFD");

  // A Unicode-only language converts in the system code page.
  EXPECT_EQ(BytesToWide(1081, "abc"), u"abc");
  EXPECT_THROW(BytesToWide(0x00FE, "x"), Exception);
}

// The first character outside ASCII picks the charset, and any later character that charset lacks
// becomes '?' with Ok false. In "aжé", ж picks RUSSIAN_CHARSET and é is lost. Empty input reports
// ANSI_CHARSET; pure ASCII reports DEFAULT_CHARSET.
TEST(Locale, WideToOneCharset) {
  struct Case {
    std::u16string in;
    std::string bytes;
    int charset;
    bool ok;
  } cases[] = {
      {u"", "", ANSI_CHARSET, true},
      {u"abc", "abc", DEFAULT_CHARSET, true},
      {u"жa",
       "\xE6"
       "a",
       RUSSIAN_CHARSET, true},
      {u"aжé", "a\xE6?", RUSSIAN_CHARSET, false},
      {u"éж", "\xE9?", ANSI_CHARSET, false},
      {u"中a", "?a", DEFAULT_CHARSET, false},
  };
  for (const Case& c : cases) {
    const TOneCharsetText r = WideToOneCharset(c.in);
    EXPECT_EQ(r.Bytes, c.bytes) << WideToUtf8(c.in);
    EXPECT_EQ(r.Charset, c.charset) << WideToUtf8(c.in);
    EXPECT_EQ(r.Ok, c.ok) << WideToUtf8(c.in);
  }
}

TEST(Locale, PackedBytes) {
  // Each unit is written low byte first, but a high byte of zero is written as 0xF1: 'A' gives 41
  // F1, and Ж (U+0416) gives 16 04.
  EXPECT_EQ(WideToPackedBytes(u"A"), std::string("\x41\xF1", 2));
  EXPECT_EQ(PackedBytesToWide(std::string("\x41\xF1", 2)), u"A");
  EXPECT_EQ(WideToPackedBytes(u"Ж\x01"), std::string("\x16\x04\x01\xF1", 4));
  EXPECT_EQ(PackedBytesToWide(WideToPackedBytes(u"Ж\x01")), u"Ж\x01");
  EXPECT_EQ(PackedBytesToWide(WideToPackedBytes(u"\uF141")), u"A");    // U+F1xx reads as U+00xx
  EXPECT_EQ(PackedBytesToWide(std::string("\x41\xF1\x42", 3)), u"A");  // odd byte ignored
  EXPECT_EQ(WideToPackedBytes(u"").size(), 0u);
  EXPECT_EQ(WideToPackedBytes(std::u16string(1, u'\0')), std::string("\0\xF1", 2));
}

}  // namespace
