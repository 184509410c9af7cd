// Phonetic codes to IPA symbols and back (see Phonetic.h for the table).
#include "source/Phonetic.h"

namespace {

// One row of the code table: an ASCII code and the IPA character it draws.
struct TSymbol {
  char16_t Code;
  char16_t Ipa;
};

// R comes before O so that the reverse lookup, which takes the last match,
// reads ɔ back as O.
constexpr TSymbol kSymbols[] = {
    {u'I', 0x026A}, {u'P', 0x0252}, {u'U', 0x028A}, {u'x', 0x00E6}, {u'A', 0x0251},
    {u'q', 0x0259}, {u'J', 0x028C}, {u'L', 0x025C}, {u'H', 0x02D0}, {u'R', 0x0254},
    {u'O', 0x0254}, {u'K', 0x02C8}, {u'T', 0x03B8}, {u'S', 0x0283}, {u'C', 0x02A7},
    {u'D', 0x00F0}, {u'Z', 0x0292}, {u'N', 0x014B}, {u'G', 0x02A4},
};

struct TTables {
  char16_t toIpa[128];
  // Indexed directly by the IPA character. Characters at or above U+0400 are never looked up.
  char16_t fromIpa[0x400];  // every symbol lies below U+0400
};

const TTables& tables() {
  // Built once, on the first call.
  static const TTables t = [] {
    TTables r{};
    // Each slot starts as the identity, so unmapped characters map to themselves in both
    // directions.
    for (char16_t c = 0; c < 128; ++c) r.toIpa[c] = c;
    for (char16_t c = 0; c < 0x400; ++c) r.fromIpa[c] = c;
    for (const TSymbol& s : kSymbols) {
      r.toIpa[s.Code] = s.Ipa;
      // R and O share U+0254, so the later row wins and ɔ reads back as O.
      r.fromIpa[s.Ipa] = s.Code;
    }
    return r;
  }();
  return t;
}

// Codes at or above 128 are outside the table and pass through unchanged.
char16_t symbolOf(char16_t code) { return code < 128 ? tables().toIpa[code] : code; }

}  // namespace

const std::array<std::u16string_view, 44> PhoneticButtonCodes = {
    u"I", u"P",  u"U",  u"x",  u"e",  u"A",  u"q",  u"J",  u"L",  u"H", u"R",
    u"K", u"eI", u"aI", u"OI", u"qU", u"aU", u"Iq", u"eq", u"Uq", u"b", u"d",
    u"f", u"g",  u"h",  u"k",  u"l",  u"m",  u"n",  u"p",  u"r",  u"s", u"t",
    u"v", u"w",  u"z",  u"T",  u"S",  u"j",  u"C",  u"D",  u"Z",  u"N", u"G"};

int GetFontCharset() { return 0; }

std::string GetFontName() { return "DejaVu Sans"; }

std::u16string PhoneticSymbols(std::u16string_view codes) {
  std::u16string out;
  out.reserve(codes.size());
  for (char16_t c : codes) {
    // The input is treated as zero-terminated: nothing after the first zero is drawn.
    if (c == 0) break;
    out.push_back(symbolOf(c));
  }
  return out;
}

std::string PhoneticToString(std::u16string_view codes) {
  std::string out;
  out.reserve(codes.size() * 2);
  for (char16_t c : codes) {
    if (c == 0) break;
    const char16_t s = symbolOf(c);
    if (s >= 0x20 && s < 0x7F) {
      if (s == u'\\' || s == u'{' || s == u'}') out.push_back('\\');
      out.push_back(char(s));
    } else {
      out += "\\u";
      out += std::to_string(int(int16_t(s)));
      out.push_back('?');
    }
  }
  return out;
}

std::u16string PhoneticFromText(std::u16string_view text) {
  std::u16string out(text);
  PhoneticFromTextInPlace(out.data(), out.size());
  return out;
}

void PhoneticFromTextInPlace(char16_t* text, size_t count) {
  const TTables& t = tables();
  for (size_t i = 0; i < count; ++i) {
    // Characters at or above U+0400 stay as they are.
    if (text[i] < 0x400) text[i] = t.fromIpa[text[i]];
  }
}
