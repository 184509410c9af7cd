// A small reader of the RTF subset the renderer writes: groups, the font
// table with character sets, \par, \'xx in the current font's character set,
// \uN with one fallback character, escaped \ { } and the named quote words.
#include "source/tests/RtfText.h"

#include <cctype>
#include <map>
#include <vector>

#include "dictionary/LocaleUtils.h"

namespace {

// Maps an RTF \fcharset number to the code page used to read \'xx bytes; any number not listed, 0
// and 1 included, falls back to 1252.
uint16_t codePageOfCharset(int charset) {
  switch (charset) {
    case 204:
      return 1251;
    case 238:
      return 1250;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 186:
      return 1257;
    case 177:
      return 1255;
    case 178:
      return 1256;
    default:
      return 1252;
  }
}

// Per-group state: it is copied on '{' and dropped on '}', so a font or skip set inside a group
// ends with that group.
struct TState {
  int font = 0;
  bool skip = false;
};

}  // namespace

// Works in two passes: it first scans the font table for each font's character set, then walks the
// text with a stack of group states.
std::u16string RtfToText(const std::string& rtf) {
  std::map<int, int> charsets;  // font number -> character set
  // Font table entries: {\fN\fnil\fcharsetM name;}
  for (size_t p = rtf.find("{\\f"); p != std::string::npos; p = rtf.find("{\\f", p + 1)) {
    size_t q = p + 3;
    // Only '{\f' followed by a digit is a font entry; '{\fonttbl' and the like are skipped here.
    if (q >= rtf.size() || !isdigit(static_cast<unsigned char>(rtf[q]))) continue;
    int n = std::stoi(rtf.substr(q));
    size_t cs = rtf.find("\\fcharset", q);
    size_t end = rtf.find(";}", q);
    // A \fcharset counts only if it comes before the entry's ';}', so a font without one reads as
    // character set 0.
    if (cs != std::string::npos && cs < end) charsets[n] = std::stoi(rtf.substr(cs + 9));
  }
  std::u16string out;
  std::vector<TState> stack{TState{}};
  size_t i = 0;
  auto charsetOfFont = [&](int f) {
    auto it = charsets.find(f);
    return it == charsets.end() ? 0 : it->second;
  };
  while (i < rtf.size()) {
    char c = rtf[i];
    TState& st = stack.back();
    if (c == '{') {
      stack.push_back(st);
      ++i;
      continue;
    }
    if (c == '}') {
      // The bottom state is never popped, so a stray closing brace is ignored.
      if (stack.size() > 1) stack.pop_back();
      ++i;
      continue;
    }
    // Line breaks in RTF are layout only; text lines come from \par.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (!st.skip) out.push_back(char16_t(static_cast<unsigned char>(c)));
      ++i;
      continue;
    }
    // Control sequence.
    ++i;
    if (i >= rtf.size()) break;
    char k = rtf[i];
    if (k == '\\' || k == '{' || k == '}') {
      if (!st.skip) out.push_back(char16_t(k));
      ++i;
      continue;
    }
    if (k == '~') {
      if (!st.skip) out.push_back(0xA0);
      ++i;
      continue;
    }
    if (k == '\'') {
      // \'xx takes exactly two hex digits, decoded in the code page of the current font's
      // character set.
      int byte = std::stoi(rtf.substr(i + 1, 2), nullptr, 16);
      i += 3;
      if (!st.skip)
        out.push_back(CodePageByteToChar(codePageOfCharset(charsetOfFont(st.font)),
                                         static_cast<unsigned char>(byte)));
      continue;
    }
    size_t start = i;
    while (i < rtf.size() && isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
    std::string word = rtf.substr(start, i - start);
    bool hasNum = false;
    int num = 0;
    size_t numStart = i;
    if (i < rtf.size() && (rtf[i] == '-' || isdigit(static_cast<unsigned char>(rtf[i])))) {
      ++i;
      while (i < rtf.size() && isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
      num = std::stoi(rtf.substr(numStart, i - numStart));
      hasNum = true;
    }
    // The blank that ends a control word is its delimiter, not text.
    if (i < rtf.size() && rtf[i] == ' ') ++i;
    if (word == "fonttbl" || word == "colortbl") {
      // Everything in the font and colour tables is skipped until their group closes.
      st.skip = true;
    } else if (word == "f" && hasNum) {
      st.font = num;
    } else if (word == "par") {
      if (!st.skip) out.push_back(u'\n');
    } else if (word == "u" && hasNum) {
      // char16_t(num) also turns a negative N into its 16-bit unit.
      if (!st.skip) out.push_back(char16_t(num));
      if (i < rtf.size()) ++i;  // the fallback character
    } else if (!st.skip) {
      if (word == "lquote") out.push_back(0x2018);
      if (word == "rquote") out.push_back(0x2019);
      if (word == "ldblquote") out.push_back(0x201C);
      if (word == "rdblquote") out.push_back(0x201D);
      if (word == "bullet") out.push_back(0x2022);
      if (word == "endash") out.push_back(0x2013);
      if (word == "emdash") out.push_back(0x2014);
    }
  }
  return out;
}
