// Collation: the order of titles, and the comparison the update table's
// index uses for its words.
//
// Titles are ordered by a collation of this system: every character of a fixed
// table has a weight (primary << 16 | diacritic << 8 | case); characters
// outside the table weigh 0. The per-block tables behind the lookups fill
// lazily, one block of 256 characters at a time, and live until program end.
#pragma once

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

// The text without leading and trailing characters whose primary weight is
// not above the space's (controls, blanks, the spacing accents, and every
// character outside the weight table).
std::u16string TrimBlank(std::u16string_view wide);

// The platform string comparison's signature over code-page bytes of the
// locale; a length of -1 means up to the terminating zero byte. Compares by
// primary and diacritic weights (primary only with NORM_IGNORENONSPACE), the
// case weight breaking a tie. Returns -1, 0 or 1.
int CompareStringLike(uint32_t lcid, uint32_t flags, const char* s1, int len1, const char* s2,
                      int len2);
