// Code-page bytes as RTF text (see RtfBytes.h).
#include "source/RtfBytes.h"

#include <array>
#include <cctype>
#include <utility>

#include "platform/SysUtils.h"

std::string BytesToRtf(std::string_view bytes) {
  // Built once: one RTF string per byte value, indexed by the byte read as unsigned.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      if (b < 0x80) {
        t[b] = std::string(1, static_cast<char>(b));
      } else {
        // For example, 0xE9 becomes "\'e9".
        t[b] = Format("\\'%02x", b);
      }
    }
    static constexpr std::pair<int, const char*> kEscapes[] = {
        {0x0D, "\\par "}, {0x5C, "\\\\"}, {0x7B, "\\{"}, {0x7D, "\\}"}};
    // Applied after the defaults, so they override them. CR becomes a paragraph break.
    for (const auto& [byte, rtf] : kEscapes) t[size_t(byte)] = rtf;
    for (const TRtfSpecial& s : kRtfSpecials) {
      // Entries with byte 0 are only read, never written.
      if (s.byte == 0) continue;
      // A control word ends at a space; a control symbol needs none.
      const bool symbol =
          s.word.size() == 1 && !std::isalpha(static_cast<unsigned char>(s.word[0]));
      // For example, 0x91 becomes "\lquote " and 0xA0 becomes "\~" with no space.
      t[s.byte] = "\\" + std::string(s.word) + (symbol ? "" : " ");
    }
    return t;
  }();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += table[static_cast<unsigned char>(c)];
  return out;
}
