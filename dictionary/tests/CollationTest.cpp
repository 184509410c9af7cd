// Collation weights, title comparison, TrimBlank and CompareStringLike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dictionary/Collation.h"
#include "platform/SysUtils.h"

namespace {

uint32_t Primary(char16_t ch) { return CollationWeight(ch, kWeightPrimary) >> 16; }
uint32_t Diacritic(char16_t ch) { return (CollationWeight(ch, kWeightDiacritic) >> 8) & 0xFF; }
uint32_t CaseOf(char16_t ch) { return CollationWeight(ch, kWeightCase) & 0xFF; }

TEST(Collation, CompareTitles) {
  struct Case {
    std::u16string a, b;
    int expected;
  } cases[] = {
      {u"Apple", u"apple", -1},  {u"apple", u"Apple", 1}, {u"résumé", u"resume", 0},
      {u"ab", u"a", 1},          {u"", u"", 0},           {u"", u"a", -1},
      {u"a b", u"ab", -1},                           // blank before letters
      {u"9", u"A", -1},                              // digits before letters
      {u"zebra", u"αλφα", -1},                       // Latin < Greek
      {u"ωμέγα", u"азбука", -1},                     // Greek < Cyrillic
      {u"ёж", u"еж", 0},                             // diaeresis ignored
      {u"Ёж", u"еж", -1},                            // case decides
      {u"ß", u"a", -1},                              // outside the table: weight 0
      {u"中文", u"日", 1},                           // outside the table: length alone
      {u"中", u"日", 0},         {u"ıx", u"iz", 1},  // dotless i sorts after i
      {u"Łódź", u"Lodz", 1},                         // Ł is a letter of its own
      {u"ﬁ", u"\x01", -1},                           // ligature outside the table, control inside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTitles(c.a, c.b), c.expected) << WideToUtf8(c.a) << " vs " << WideToUtf8(c.b);
  }
}

TEST(Collation, MasksSelectTheParts) {
  EXPECT_EQ(CollationWeight(u'a', 0), CollationWeight(u'Á', 0));
  EXPECT_LT(CollationWeight(u'a', kWeightDiacritic), CollationWeight(u'Á', kWeightDiacritic));
  EXPECT_LT(CollationWeight(u'A', kWeightCase), CollationWeight(u'a', kWeightCase));
  EXPECT_EQ(CollationWeight(u'A', kWeightAll) & 0x80000000u, 0u);
  EXPECT_EQ(CollationWeight(0, kWeightAll), 0u);
  // Controls weigh their own code and sort before everything listed.
  EXPECT_EQ(CollationWeight(0x0001, kWeightAll), 0x00010000u);
  EXPECT_EQ(CollationWeight(0x009F, kWeightAll), 0x009F0000u);
  EXPECT_LT(Primary(0x009F), Primary(u'\t'));
}

// 523 characters besides U+0000, which is listed with weight 0.
TEST(Collation, TableHoldsEveryListedCharacter) {
  int weighted = 0;
  for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
    if (CollationWeight(static_cast<char16_t>(ch), kWeightAll) != 0) ++weighted;
  }
  EXPECT_EQ(weighted, 523);
}

TEST(Collation, PrimaryOrderFollowsTheTable) {
  const std::u16string order =
      u"\x01\x08\x0E\x1F\x7F\x84\x86\x9F\t\n\v\f\r\u0085 \u00AD-\u2013\u2014\u2015,;:!¡?¿.·'"
      u"\u2018\u2019\u201A\u2039\u203A\"\u201C\u201D\u201E«»()[]{}§¶©®@*/\\&#%\u2030\u2020\u2021"
      u"\u2022\u02C6\u02C7°+±÷×<=>¬|¦~¤¢$£¥€0123456789"
      u"AÆBCDĐÐEFƒGHIıJKLŁMNOØPQRSTUVWXYZÞ"
      u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ"
      u"АБВГДЂЃЕЄЖЗЅИІЇЙЈКЛЉМНЊОПРСТЋЌУЎФХЦЧЏШЩЪЫЬЭЮЯ";
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(Primary(order[i - 1]), Primary(order[i]))
        << "at " << i << ": U+" << std::hex << unsigned(order[i - 1]) << " < U+"
        << unsigned(order[i]);
  }
}

TEST(Collation, GroupsShareThePrimaryWeight) {
  const std::vector<std::u16string> groups = {
      u" \u00A0_\u00B4\u0384`\u02D8^\u00A8\u0385\u02DD\u02DC\u02D9\u00B8\u02DB\u00AF",
      u"1¹",
      u"AaªÁáÀàĂăÂâÅåÄäÃãĄąĀā",
      u"IiÍíÌìÎîÏïİĮįĪī",
      u"OoºÓóÒòÔôÖöŐőÕõŌō",
      u"ΙιΊίΪϊΐ",
      u"Μµμ",
      u"Σσς",
      u"ΥυΎύΫϋΰ",
      u"ГгґҐ",
      u"ЕеЁё"};
  for (const std::u16string& g : groups) {
    for (char16_t ch : g) EXPECT_EQ(Primary(ch), Primary(g[0])) << WideToUtf8(g);
    // Listed by ascending diacritic, then case weight.
    for (size_t i = 1; i < g.size(); ++i) {
      EXPECT_LE(CollationWeight(g[i - 1], kWeightAll), CollationWeight(g[i], kWeightAll))
          << WideToUtf8(g) << " at " << i;
    }
  }
}

TEST(Collation, DiacriticWeights) {
  struct Case {
    char16_t ch;
    uint32_t weight;
  } cases[] = {
      {u'a', 0x20},   {u'Á', 0x32},   {u'à', 0x35},   {u'ă', 0x37},   {u'Ê', 0x3C},
      {u'č', 0x41},   {u'Å', 0x43},   {u'ü', 0x47},   {u'ΐ', 0x48},   {u'ő', 0x4D},
      {u'ñ', 0x4E},   {u'ż', 0x52},   {u'İ', 0x52},   {u'ş', 0x55},   {u'ņ', 0x55},
      {u'ґ', 0x55},   {u'Ґ', 0x55},   {u'ę', 0x58},   {u'ū', 0x5A},   {u'Ά', 0x32},
      {u'Ё', 0x47},   {u' ', 0x20},   {u'_', 0x21},   {0x00B4, 0x32}, {0x0384, 0x32},
      {u'`', 0x35},   {0x02D8, 0x37}, {u'^', 0x3C},   {0x00A8, 0x47}, {0x0385, 0x48},
      {0x02DD, 0x4D}, {0x02DC, 0x4E}, {0x02D9, 0x52}, {0x00B8, 0x55}, {0x02DB, 0x58},
      {0x00AF, 0x5A}, {0x02C7, 0x20}, {0x0005, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Diacritic(c.ch), c.weight) << "U+" << std::hex << unsigned(c.ch);
  }
}

TEST(Collation, CaseWeights) {
  struct Case {
    char16_t ch;
    uint32_t weight;
  } cases[] = {
      {u'A', 0x02}, {u'a', 0x08}, {u'-', 0x02}, {u'7', 0x02},   {u'Ж', 0x02}, {u'ж', 0x08},
      {u'¹', 0x14}, {u'²', 0x14}, {u'³', 0x14}, {u'ª', 0x14},   {u'º', 0x14}, {u'µ', 0x04},
      {u'ґ', 0x04}, {u'Ґ', 0x0A}, {u'ς', 0x19}, {0x00A0, 0x1B}, {u'İ', 0x08}, {u'ı', 0x02},
      {u'ƒ', 0x02}, {u'ΐ', 0x02}, {u'ΰ', 0x02}, {u'ÿ', 0x08},   {u'Ÿ', 0x02}, {0x0010, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseOf(c.ch), c.weight) << "U+" << std::hex << unsigned(c.ch);
  }
}

TEST(Collation, CompareWeightedStopsAtFirstDifference) {
  EXPECT_EQ(CompareWeighted(u"ab", u"Ab", kWeightCase), 1);
  EXPECT_EQ(CompareWeighted(u"Ab", u"ac", kWeightCase), -1);  // primary b < c comes first
  EXPECT_EQ(CompareWeighted(u"é", u"e", kWeightCase), 0);
  EXPECT_EQ(CompareWeighted(u"é", u"e", kWeightDiacritic), 1);
}

TEST(Collation, TrimBlank) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"  word  ", u"word"},
      {u"", u""},
      {u" \t\r\n\u00A0", u""},
      {u" \t a b \r\n", u"a b"},
      {u"\u00A0x\u00A0", u"x"},
      // Characters of weight 0 are letters of titles, not blanks.
      {u"Fu\u00DF", u"Fu\u00DF"},
      {u"\u2026und so weiter\u2026 ", u"\u2026und so weiter\u2026"},
      {u"中x中", u"中x中"},
      // Nor are the spacing accents that share the space's primary weight,
      // the other controls, or punctuation.
      {u"^^", u"^^"},
      {u"\u00B4x\u02DC", u"\u00B4x\u02DC"},
      {u"\vx\x01", u"\vx\x01"},
      {u"-x-", u"-x-"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlank(c.in), c.out) << WideToUtf8(c.in);
}

TEST(Collation, CompareStringLike) {
  const std::string resume = "resume";
  const std::string resumeAccent = "r\xE9sum\xE9";  // 1252
  EXPECT_EQ(
      CompareStringLike(1033, NORM_IGNORENONSPACE, resume.data(), -1, resumeAccent.data(), -1), 0);
  EXPECT_EQ(CompareStringLike(1033, 0, resume.data(), 6, resumeAccent.data(), 6), -1);
  EXPECT_EQ(CompareStringLike(1033, NORM_IGNORENONSPACE, "Apple", 5, "apple", 5), -1);
  EXPECT_EQ(CompareStringLike(1033, 0, "apple", 5, "Apple", 5), 1);
  EXPECT_EQ(CompareStringLike(1033, 0, "ab", 1, "a", -1), 0);  // lengths are honoured
  EXPECT_EQ(CompareStringLike(1033, 0, "", 0, "a", 1), -1);
  // Bytes are read in the locale's code page: 1251 0xC0 is А, 0xDF is Я.
  EXPECT_EQ(CompareStringLike(1049, 0, "\xC0", 1, "\xDF", 1), -1);
  EXPECT_EQ(CompareStringLike(1049, 0, "\xDF", 1, "z", 1), 1);
  // Double-byte pages are converted whole: 0x93FA is one character (日), 0xB1B1
  // two (ｱｱ), all outside the table, so length decides.
  EXPECT_EQ(CompareStringLike(1041, 0, "\x93\xFA", -1, "\xB1\xB1", -1), -1);
  EXPECT_EQ(CompareStringLike(1041, NORM_IGNORENONSPACE, "Ab", 2, "ab", 2), -1);
  EXPECT_EQ(CompareStringLike(0x00FE, 0, "", 0, "", 0), 0);
  EXPECT_THROW(CompareStringLike(0x00FE, 0, "a", 1, "b", 1), Exception);
}

// The collation of the update table's index answers what CompareStringLike
// answers, for single-byte pages (its own weights) and double-byte ones.
TEST(Collation, BytesCollationAgreesWithCompareStringLike) {
  std::mt19937 random(5);
  // Bytes that make ties of case and accent likely: a few letters in both
  // cases, accented forms, a blank, and the high half of the page.
  const std::string alphabet = "aAbBeE \xE9\xC9\xE8\xC0\xDF\xFF\x81-";
  const auto text = [&] {
    std::string s(random() % 6, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (const uint32_t lcid : {1033u, 1049u, 1041u}) {
    for (const uint32_t flags : {0u, uint32_t{NORM_IGNORENONSPACE}}) {
      const TBytesCollation collation(lcid, flags);
      for (int k = 0; k < 4000; ++k) {
        const std::string a = text(), b = random() % 4 == 0 ? a : text();
        ASSERT_EQ(collation.Compare(a, b),
                  CompareStringLike(lcid, flags, a.data(), int(a.size()), b.data(), int(b.size())))
            << lcid << " " << flags << " [" << a << "] [" << b << "]";
      }
    }
  }
  EXPECT_THROW(TBytesCollation(0x00FE, 0), Exception);
}

}  // namespace
