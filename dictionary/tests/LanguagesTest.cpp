// Locale identifiers, and the code page, character set and name of a language.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dictionary/Languages.h"
#include "dictionary/tests/ErrorOf.h"
#include "platform/SysUtils.h"

namespace {

// MakeLocale puts the sort id above the 16-bit language id: 0x0407 with sort 1 gives 0x10407,
// LangIdOf takes 0x0407 back, and sort 0 leaves 1033 unchanged.
TEST(Locale, IdentifierParts) {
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
  // A sort id does not stop the mapping: 0x10407 still gives ANSI_CHARSET.
  for (const Case& c : cases) EXPECT_EQ(LocaleToCharset(c.lcid), c.charset) << c.lcid;
  // 1066 has a code page but no charset, and the error gives its id in decimal.
  EXPECT_EQ(ErrorOf([] { LocaleToCharset(1066); }), "Cannot convert Locale to Charset: 1066");
  // LocaleToTextCharset gives DEFAULT_CHARSET for 1033 and 2057, where LocaleToCharset gives ANSI
  // for 1033, and keeps other charsets such as Russian.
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
  // Some locales map to 0 instead of raising: 1081, 1067 and 1079.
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
  // Codesets are ignored and unknown names fall back to 1252; the language and an @ modifier
  // decide, so sr_RS gives 1251 but sr_RS@latin 1250, and uz the other way round.
  for (const Case& c : cases) EXPECT_EQ(PosixLocaleCodePage(c.name), c.page) << c.name;
}

TEST(Locale, LanguageNames) {
  EXPECT_EQ(LanguageName(1033), u"English (United States)");
  EXPECT_EQ(LanguageName(1049), u"Russian (Russia)");
  // An unknown locale has an empty name rather than an error.
  EXPECT_EQ(LanguageName(0x00FE), u"");
  EXPECT_LE(LanguageName(0x10407).size(), 100u);

  // Every installed language must be listed once, with a name and a code page that does not raise.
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

}  // namespace
