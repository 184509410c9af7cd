// Code-page bytes as RTF text (see RtfBytes.h).
#include "source/RtfBytes.h"

#include <array>
#include <utility>

#include "platform/SysUtils.h"

std::string BytesToRtf(std::string_view bytes) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      if (b < 0x80) {
        t[b] = std::string(1, static_cast<char>(b));
      } else {
        t[b] = Format("\\'%02x", b);
      }
    }
    static constexpr std::pair<int, const char*> kControls[] = {
        {0x0D, "\\par "},    {0x5C, "\\\\"},      {0x7B, "\\{"},          {0x7D, "\\}"},
        {0x91, "\\lquote "}, {0x92, "\\rquote "}, {0x93, "\\ldblquote "}, {0x94, "\\rdblquote "},
        {0x95, "\\bullet "}, {0x96, "\\endash "}, {0x97, "\\emdash "},    {0xA0, "\\~"}};
    for (const auto& [byte, rtf] : kControls) t[size_t(byte)] = rtf;
    return t;
  }();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += table[static_cast<unsigned char>(c)];
  return out;
}
