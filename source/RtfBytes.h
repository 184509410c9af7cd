// Code-page bytes as RTF text, for the documents of the entry views, and the
// table of RTF's special characters that both this writer and the editor's
// RTF reader (controls/RtfReader.h) use.
#pragma once

#include <string>
#include <string_view>

// A character that RTF writes as a control word or control symbol of its own.
struct TRtfSpecial {
  std::string_view word;  // without the backslash; one non-letter for a control symbol
  char16_t ch;            // the character it stands for
  unsigned char byte;     // the code-page byte BytesToRtf writes as it; 0: none
};

// The special characters. The bytes are those of the single-byte Windows
// code pages, which agree on 0x91..0x97 and 0xA0; the words without a byte
// are only read.
inline constexpr TRtfSpecial kRtfSpecials[] = {{"lquote", u'\u2018', 0x91},
                                               {"rquote", u'\u2019', 0x92},
                                               {"ldblquote", u'\u201C', 0x93},
                                               {"rdblquote", u'\u201D', 0x94},
                                               {"bullet", u'\u2022', 0x95},
                                               {"endash", u'\u2013', 0x96},
                                               {"emdash", u'\u2014', 0x97},
                                               {"~", u'\u00A0', 0xA0},
                                               {"_", u'\u2011', 0},
                                               {"emspace", u'\u2003', 0},
                                               {"enspace", u'\u2002', 0},
                                               {"line", u'\u2028', 0},
                                               {"tab", u'\t', 0}};

// The special character written as `word`, or nullptr.
constexpr const TRtfSpecial* FindRtfSpecial(std::string_view word) {
  for (const TRtfSpecial& s : kRtfSpecials)
    if (s.word == word) return &s;
  return nullptr;
}

// RTF text for code-page bytes (escapes for \\, {, }, CR and bytes >= 0x80).
std::string BytesToRtf(std::string_view bytes);
