// Collation of titles and of the update table's words: see Collation.h.
#include "dictionary/Collation.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "dictionary/CodePages.h"
#include "dictionary/Languages.h"
#include "dictionary/LazySlots.h"

using locale_detail::TLazySlots;

namespace {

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

}  // namespace

uint32_t CollationWeight(char16_t ch, uint32_t mask) {
  return FullWeight(ch) & (0x7FFF0000u | mask);
}

int CompareWeighted(std::u16string_view a, std::u16string_view b, uint32_t mask) {
  const uint32_t m = 0x7FFF0000u | mask;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  // Titles next to each other in order share their first characters: those
  // are passed four at a time.
  for (; n - i >= 4; i += 4)
    if (FourChars(a.data() + i) != FourChars(b.data() + i)) break;
  for (; i < n; ++i) {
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

namespace {

// Blank is what a person cannot see around a title: the space, the tab, the
// line breaks and the no-break space. Collation weight says nothing here:
// ß, the ellipsis and many more weigh 0 and are letters of titles.
bool IsBlank(char16_t ch) {
  return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\u00A0';
}

}  // namespace

std::u16string TrimBlank(std::u16string_view wide) {
  size_t first = 0;
  size_t last = wide.size();
  while (first < last && IsBlank(wide[first])) ++first;
  while (last > first && IsBlank(wide[last - 1])) --last;
  return std::u16string(wide.substr(first, last - first));
}

TBytesCollation::TBytesCollation(uint32_t lcid, uint32_t flags)
    : lcid_(lcid), flags_(flags), mask_((flags & NORM_IGNORENONSPACE) != 0 ? 0 : kWeightDiacritic) {
  uint16_t page = LocaleToCodePage(lcid);
  if (page == 0) page = SystemCodePage();
  single_byte_ = !IsDoubleBytePage(page);
  if (!single_byte_) return;
  const char16_t* table = CodePageTable(page);
  for (size_t b = 0; b < 256; ++b) weights_[b] = FullWeight(table[b]);
}

int TBytesCollation::Compare(std::string_view a, std::string_view b) const {
  if (!single_byte_)
    return CompareStringLike(lcid_, flags_, a.data(), static_cast<int>(a.size()), b.data(),
                             static_cast<int>(b.size()));
  const auto weight = [this](std::string_view s) {
    return [this, s](size_t i) { return weights_[static_cast<unsigned char>(s[i])]; };
  };
  return CompareWeightsThenCase(a.size(), weight(a), b.size(), weight(b), mask_);
}

int CompareStringLike(uint32_t lcid, uint32_t flags, const char* s1, int len1, const char* s2,
                      int len2) {
  const std::string_view a(s1, len1 < 0 ? std::strlen(s1) : static_cast<size_t>(len1));
  const std::string_view b(s2, len2 < 0 ? std::strlen(s2) : static_cast<size_t>(len2));
  const uint32_t mask = (flags & NORM_IGNORENONSPACE) != 0 ? 0 : kWeightDiacritic;
  if (a.empty() && b.empty()) return 0;
  uint16_t page = LocaleToCodePage(lcid);
  if (page == 0) page = SystemCodePage();
  if (!IsDoubleBytePage(page)) {
    // Read through the page's table, without building wide strings.
    const char16_t* table = CodePageTable(page);
    const auto weight = [table](std::string_view s) {
      return [table, s](size_t i) { return FullWeight(table[static_cast<unsigned char>(s[i])]); };
    };
    return CompareWeightsThenCase(a.size(), weight(a), b.size(), weight(b), mask);
  }
  const std::u16string w1 = CodePageToWide(page, a);
  const std::u16string w2 = CodePageToWide(page, b);
  return CompareWeightsThenCase(
      w1.size(), [&w1](size_t i) { return FullWeight(w1[i]); }, w2.size(),
      [&w2](size_t i) { return FullWeight(w2[i]); }, mask);
}
