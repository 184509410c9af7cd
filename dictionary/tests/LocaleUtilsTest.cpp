// Locale identifiers, code pages, character sets and the byte forms of text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dictionary/LocaleUtils.h"
#include "platform/SysUtils.h"

namespace {

// Catches only Exception and returns its message; anything else propagates, and a normal return
// yields "(no error)".
std::string ErrorOf(auto&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(Locale, IdentifierParts) {
  // The sort id sits above the 16-bit language id: 0x0407 with sort 1 is 0x10407.
  EXPECT_EQ(MakeLocale(0x0407, 1), 0x10407u);
  EXPECT_EQ(LangIdOf(0x10407), 0x0407);
  EXPECT_EQ(MakeLocale(1033, 0), 1033u);
}

TEST(Locale, LocaleToCharset) {
  struct Case {
    uint32_t lcid;
    int charset;
  } cases[] = {
      {1049, RUSSIAN_CHARSET}, {2052, GB2312_CHARSET},     {1028, CHINESEBIG5_CHARSET},
      {3098, RUSSIAN_CHARSET}, {2074, ANSI_CHARSET},       {1030, ANSI_CHARSET},
      {1033, ANSI_CHARSET},    {1029, EASTEUROPE_CHARSET}, {1032, GREEK_CHARSET},
      {1037, HEBREW_CHARSET},  {1025, ARABIC_CHARSET},     {1041, SHIFTJIS_CHARSET},
      {1042, HANGEUL_CHARSET}, {0x0812, JOHAB_CHARSET},    {1054, THAI_CHARSET},
      {1055, TURKISH_CHARSET}, {1062, BALTIC_CHARSET},     {0x281A, RUSSIAN_CHARSET},
      {0x241A, ANSI_CHARSET},  {0x10407, ANSI_CHARSET},    {1065, ANSI_CHARSET},
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleToCharset(c.lcid), c.charset) << c.lcid;
  // 1066 has no charset entry although it has code page 1258.
  EXPECT_EQ(ErrorOf([] { LocaleToCharset(1066); }), "Cannot convert Locale to Charset: 1066");
  EXPECT_EQ(LocaleToTextCharset(1033), DEFAULT_CHARSET);
  EXPECT_EQ(LocaleToTextCharset(2057), DEFAULT_CHARSET);
  EXPECT_EQ(LocaleToTextCharset(1049), RUSSIAN_CHARSET);
}

TEST(Locale, LocaleToCodePage) {
  struct Case {
    uint32_t lcid;
    uint16_t page;
  } cases[] = {
      {1033, 1252},   {1049, 1251},   {1029, 1250},    {1032, 1253},   {1055, 1254},
      {1037, 1255},   {1025, 1256},   {1062, 1257},    {1066, 1258},   {1054, 874},
      {1041, 932},    {2052, 936},    {4100, 936},     {1028, 950},    {3076, 950},
      {1042, 949},    {0x081A, 1250}, {0x0C1A, 1251},  {0x241A, 1250}, {0x281A, 1251},
      {0x042C, 1254}, {0x082C, 1251}, {0x0443, 1254},  {0x0843, 1251}, {1081, 0},
      {1067, 0},      {1079, 0},      {0x10407, 1252},
  };
  // 1081, 1067 and 1079 give code page 0 rather than an error.
  for (const Case& c : cases) EXPECT_EQ(LocaleToCodePage(c.lcid), c.page) << c.lcid;
  EXPECT_EQ(ErrorOf([] { LocaleToCodePage(0x00FE); }), "Cannot convert Locale to Codepage: 254");
}

TEST(Locale, PosixLocaleCodePage) {
  struct Case {
    const char* name;
    uint16_t page;
  } cases[] = {
      {"C", 1252},          {"POSIX", 1252},          {"", 1252},
      {"C.UTF-8", 1252},    {"en_US.UTF-8", 1252},    {"ru_RU.UTF-8", 1251},
      {"de_DE@euro", 1252}, {"sr_RS", 1251},          {"sr_RS@latin", 1250},
      {"uz_UZ", 1254},      {"uz_UZ@cyrillic", 1251}, {"ja_JP.UTF-8", 932},
      {"zh_TW.UTF-8", 950}, {"el_GR", 1253},          {"hi_IN", 1252},
      {"xx_YY", 1252},
  };
  // The codeset part is ignored; the language and an @latin or @cyrillic modifier choose the page,
  // with 1252 for anything unknown.
  for (const Case& c : cases) EXPECT_EQ(PosixLocaleCodePage(c.name), c.page) << c.name;
}

TEST(Locale, LanguageNames) {
  EXPECT_EQ(LanguageName(1033), u"English (United States)");
  EXPECT_EQ(LanguageName(1049), u"Russian (Russia)");
  EXPECT_EQ(LanguageName(0x00FE), u"");
  EXPECT_LE(LanguageName(0x10407).size(), 100u);

  const std::vector<TLanguageInfo> languages = InstalledLanguages();
  std::set<uint32_t> ids;
  bool english = false;
  for (const TLanguageInfo& l : languages) {
    EXPECT_TRUE(ids.insert(l.Lcid).second) << "duplicate " << l.Lcid;
    EXPECT_FALSE(l.Name.empty());
    EXPECT_NO_THROW(LocaleToCodePage(l.Lcid)) << l.Lcid;
    if (l.Lcid == 1033) english = l.Name == u"English (United States)";
  }
  EXPECT_TRUE(english);
  EXPECT_TRUE(ids.count(1049));
  EXPECT_TRUE(ids.count(0x281A));  // Serbian, Cyrillic
}

// Each character gets a charset and a byte in it; plain ASCII reports DEFAULT_CHARSET, and a
// character no charset holds, a lone surrogate included, gives '?' with Ok false, while a real '?'
// has Ok true.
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
    EXPECT_EQ(r.Charset, c.charset) << "U+" << std::hex << unsigned(c.ch);
    // The byte is compared as unsigned so values above 0x7F match.
    EXPECT_EQ(static_cast<unsigned char>(r.Byte), c.byte) << "U+" << std::hex << unsigned(c.ch);
    EXPECT_EQ(r.Ok, c.ok) << "U+" << std::hex << unsigned(c.ch);
  }
}

TEST(Locale, CodePageTables) {
  EXPECT_EQ(CodePageByteToChar(1252, 0x80), u'€');
  EXPECT_EQ(CodePageByteToChar(1251, 0xC0), u'А');
  EXPECT_EQ(CodePageByteToChar(932, 0x7F), 0x007F);  // ASCII, not the host swap
  // 0x1A stays 0x1A as well, and a lead byte with nothing after it decodes to U+FFFD.
  EXPECT_EQ(CodePageByteToChar(932, 0x1A), 0x001A);
  EXPECT_EQ(CodePageByteToChar(932, 0xA1), 0xFF61);
  EXPECT_EQ(CodePageByteToChar(932, 0x81), 0xFFFD);  // lead byte alone
  EXPECT_EQ(CodePageCharToByte(1250, u'ř'), 0xF8);
  // -1 means the page lacks the character.
  EXPECT_EQ(CodePageCharToByte(1252, u'ř'), -1);
  EXPECT_EQ(CodePageCharToByte(874, 0x0E01), 0xA1);
  EXPECT_EQ(ErrorOf([] { CodePageTable(437); }), "Code page 437 is not supported");
  // The conversions copy ASCII without looking it up: every page must agree.
  for (uint16_t page :
       {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    for (char16_t ch = 0; ch < 0x80; ++ch) {
      ASSERT_EQ(CodePageCharToByte(page, ch), ch) << page;
      ASSERT_EQ(CodePageByteToChar(page, static_cast<unsigned char>(ch)), ch) << page;
    }
  }
}

TEST(Locale, BytesAndWide) {
  const std::u16string russian = u"Привет, мир";
  bool lossless = false;
  // Cyrillic in 1251 is one byte per character, so the sizes match and lossless stays true.
  const std::string bytes = WideToBytes(1049, russian, &lossless);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(bytes.size(), russian.size());
  EXPECT_EQ(BytesToWide(1049, bytes), russian);

  // Ж has no byte in 1252 and becomes '?', clearing the flag; the next call with empty text sets
  // it true again, so the flag describes only the latest conversion.
  EXPECT_EQ(WideToBytes(1033, u"aЖb", &lossless), "a?b");
  EXPECT_FALSE(lossless);
  EXPECT_EQ(WideToBytes(1033, u"", &lossless), "");
  EXPECT_TRUE(lossless);
  EXPECT_EQ(BytesToWide(1033, ""), u"");

  // Double-byte pages keep whole characters.
  const std::string japanese = WideToBytes(1041, u"日本ｱ", &lossless);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(japanese.size(), 5u);
  EXPECT_EQ(BytesToWide(1041, japanese), u"日本ｱ");
  EXPECT_EQ(WideToBytes(2052, u"中文x", &lossless).size(), 5u);
  EXPECT_TRUE(lossless);
  // The emoji is a surrogate pair, which becomes a single '?'.
  EXPECT_EQ(WideToBytes(1041, u"a\U0001F600", &lossless), "a?");
  EXPECT_FALSE(lossless);
  // A truncated double-byte sequence reads as U+FFFD instead of failing.
  EXPECT_EQ(BytesToWide(1041, "a\x93"), u"a\uFFFD");

  // A Unicode-only language converts in the system code page.
  EXPECT_EQ(BytesToWide(1081, "abc"), u"abc");
  // A locale with no code page at all, 0x00FE, raises.
  EXPECT_THROW(BytesToWide(0x00FE, "x"), Exception);
}

TEST(Locale, WideToOneCharset) {
  // As the cases show, the first non-ASCII character picks the charset and later characters
  // outside it become '?' with Ok false; ASCII-only text is DEFAULT_CHARSET, empty text
  // ANSI_CHARSET.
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
    // WideToUtf8 only labels failures.
    EXPECT_EQ(r.Bytes, c.bytes) << WideToUtf8(c.in);
    EXPECT_EQ(r.Charset, c.charset) << WideToUtf8(c.in);
    EXPECT_EQ(r.Ok, c.ok) << WideToUtf8(c.in);
  }
}

TEST(Locale, PackedBytes) {
  // Each character is two bytes, low then high, with a zero high byte written as 0xF1: A is 41 F1,
  // Ж (U+0416) is 16 04, U+0001 is 01 F1.
  EXPECT_EQ(WideToPackedBytes(u"A"), std::string("\x41\xF1", 2));
  EXPECT_EQ(PackedBytesToWide(std::string("\x41\xF1", 2)), u"A");
  EXPECT_EQ(WideToPackedBytes(u"Ж\x01"), std::string("\x16\x04\x01\xF1", 4));
  EXPECT_EQ(PackedBytesToWide(WideToPackedBytes(u"Ж\x01")), u"Ж\x01");
  // So the two forms collide: U+F141 is also written 41 F1 and reads back as A.
  EXPECT_EQ(PackedBytesToWide(WideToPackedBytes(u"\uF141")), u"A");    // U+F1xx reads as U+00xx
  EXPECT_EQ(PackedBytesToWide(std::string("\x41\xF1\x42", 3)), u"A");  // odd byte ignored
  EXPECT_EQ(WideToPackedBytes(u"").size(), 0u);
  // A NUL character still takes two bytes, 00 F1, so it is not lost.
  EXPECT_EQ(WideToPackedBytes(std::u16string(1, u'\0')), std::string("\0\xF1", 2));
}

}  // namespace
