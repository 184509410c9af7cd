// Code-page bytes as RTF text (see RtfBytes.h).
#include "source/RtfBytes.h"

#include <array>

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
    t[0x0D] = "\\par ";
    t[0x5C] = "\\\\";
    t[0x7B] = "\\{";
    t[0x7D] = "\\}";
    t[0x91] = "\\lquote ";
    t[0x92] = "\\rquote ";
    t[0x93] = "\\ldblquote ";
    t[0x94] = "\\rdblquote ";
    t[0x95] = "\\bullet ";
    t[0x96] = "\\endash ";
    t[0x97] = "\\emdash ";
    t[0xA0] = "\\~";
    return t;
  }();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += table[static_cast<unsigned char>(c)];
  return out;
}
