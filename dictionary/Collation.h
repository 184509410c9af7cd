// Collation: the order of titles, and the comparison the update table's
// index uses for its words.
//
// Titles are ordered by a collation of this system: every character of a fixed
// table has a weight (primary << 16 | diacritic << 8 | case); characters
// outside the table weigh 0. The per-block tables behind the lookups fill
// lazily, one block of 256 characters at a time, and live until program end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Comparison masks for CollationWeight / CompareWeighted.
constexpr uint32_t kWeightPrimary = 0;         // primary only
constexpr uint32_t kWeightCase = 0xFF;         // primary and case
constexpr uint32_t kWeightDiacritic = 0xFF00;  // primary and diacritic
constexpr uint32_t kWeightAll = 0xFFFF;        // all three

// Flag of CompareStringLike: ignore non-spacing marks (diacritics).
constexpr uint32_t NORM_IGNORENONSPACE = 2;

// The character's collation weight AND (0x7FFF0000 OR mask).
uint32_t CollationWeight(char16_t ch, uint32_t mask);
// Compares weight by weight, then by length: -1, 0 or 1.
int CompareWeighted(std::u16string_view a, std::u16string_view b, uint32_t mask);
// Title order: primary weights, then case; accents ignored. -1, 0 or 1.
int CompareTitles(std::u16string_view a, std::u16string_view b);

// The text without leading and trailing blanks: space, tab, carriage return,
// line feed and no-break space (U+00A0). Every other character stays, also
// one that weighs 0 in the collation (ß, the ellipsis) or shares the space's
// primary weight (the spacing accents).
std::u16string TrimBlank(std::u16string_view wide);

// The platform string comparison's signature over code-page bytes of the
// locale; a length of -1 means up to the terminating zero byte. Compares by
// primary and diacritic weights (primary only with NORM_IGNORENONSPACE), the
// case weight breaking a tie. Returns -1, 0 or 1.
int CompareStringLike(uint32_t lcid, uint32_t flags, const char* s1, int len1, const char* s2,
                      int len2);

// Two texts given by the full weights of their characters (weight_a(i),
// weight_b(i)), compared in one pass as CompareWeighted with `mask` and then,
// on a tie, with mask | kWeightCase: the first weight that differs under
// 0x7FFF0000 | mask decides, then the length, then the first case weight.
template <class WeightA, class WeightB>
int CompareWeightsThenCase(size_t len_a, WeightA weight_a, size_t len_b, WeightB weight_b,
                           uint32_t mask) {
  const uint32_t first = 0x7FFF0000u | mask, tie = first | kWeightCase;
  const size_t n = len_a < len_b ? len_a : len_b;
  int by_case = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = weight_a(i), b = weight_b(i);
    if (a == b) continue;
    if ((a & first) != (b & first)) return (a & first) < (b & first) ? -1 : 1;
    if (by_case == 0 && (a & tie) != (b & tie)) by_case = (a & tie) < (b & tie) ? -1 : 1;
  }
  if (len_a != len_b) return len_a < len_b ? -1 : 1;
  return by_case;
}

// CompareStringLike of one locale and set of flags, with the weights of its
// code page's bytes looked up once: the update table's index compares its
// words through one of these.
class TBytesCollation {
 public:
  // Raises when the locale has no code page.
  TBytesCollation(uint32_t lcid, uint32_t flags);
  int Compare(std::string_view a, std::string_view b) const;

 private:
  uint32_t lcid_, flags_, mask_;
  bool single_byte_ = false;
  std::array<uint32_t, 256> weights_{};  // byte -> full weight, single-byte pages
};
