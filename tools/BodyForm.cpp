// Splitting, plain rendering and source writing of entry bodies.
#include "tools/BodyForm.h"

#include <array>

#include "dictionary/BodyCodec.h"
#include "dictionary/BodyWalk.h"
#include "dictionary/LocaleUtils.h"
#include "source/BodyLayout.h"
#include "source/SourceTags.h"

namespace {

std::string hexChar(char16_t c) { return Format("U+%04X", static_cast<unsigned>(c)); }

// Builds the item tree of a body from the walk.
struct TItemBuilder {
  std::vector<TBodyItem> Items;
  std::vector<TBodyItem>* Into = &Items;

  void add(char16_t kind, std::u16string_view text) {
    TBodyItem item;
    item.Kind = kind;
    item.Text = text;
    Into->push_back(std::move(item));
  }
  void Text(std::u16string_view run, size_t) { add(0, run); }
  void Number(char16_t code, std::u16string_view value, size_t) { add(code, value); }
  void Letter(std::u16string_view run, size_t) { add(lcLetter, run); }
  void Label(char16_t code, std::u16string_view run, size_t) { add(code, run); }
  void Phonetic(std::u16string_view codes, size_t) { add(lcPhonetic, codes); }
  void SampleBegin(size_t) {
    add(lcSample, {});
    Into = &Items.back().Children;
  }
  void SampleEnd() { Into = &Items; }
};

// Appends a separator to `out`; `first` is the first character of the item
// that follows (0 for an element).
void applySeparator(TSeparator sep, std::u16string& out, char16_t first,
                    std::u16string_view sampleLine) {
  switch (sep) {
    case TSeparator::None:
      break;
    case TSeparator::Space:
      if (!out.empty() && out.back() != u' ' && out.back() != u'\n') out += u' ';
      break;
    case TSeparator::Para:
      out += u'\n';
      break;
    case TSeparator::SampleLine:
      out += sampleLine;
      break;
    case TSeparator::SpaceUnlessPunct:
      if (!NoSpaceBefore(first)) out += u' ';
      break;
    case TSeparator::SpaceUnlessOpen:
      if (!out.empty() && out.back() != u'(' && out.back() != u'\n') out += u' ';
      break;
  }
}

std::u16string plainItem(const TBodyItem& item) {
  switch (item.Kind) {
    case 0:
      return item.Text;
    case lcRom:
      return Utf8ToWide(RomanText(item.Text[0]));
    case lcDot:
      return Utf8ToWide(std::to_string(static_cast<unsigned>(item.Text[0]))) + u".";
    case lcBracket:
      return Utf8ToWide(std::to_string(static_cast<unsigned>(item.Text[0]))) + u")";
    case lcLetter:
      return item.Text + u")";
    case lcPhonetic:
      return u"[" + item.Text + u"]";
    case lcSample: {
      std::u16string out;
      TLayoutItem prev = TLayoutItem::None;
      for (const TBodyItem& child : item.Children) {
        const std::u16string text = plainItem(child);
        applySeparator(SeparatorBefore(prev, child.Kind, true), out, child.Kind ? 0 : text[0],
                       u"\n");
        out += text;
        prev = LayoutItemOf(child.Kind);
      }
      return out;
    }
    default:
      return item.Text;
  }
}

// ---- source writing

// Reverse of a code page's single bytes: character -> byte, through the
// page's own table (CodePageFromWide).
class TReversePage {
 public:
  explicit TReversePage(uint16_t codePage) : from_wide_(CodePageFromWide(codePage)) {}
  // False when the page has no byte for the character (NUL never counts:
  // no source text holds it).
  bool Find(char16_t c, unsigned char& byte) const {
    const int16_t b = from_wide_[c];
    if (b <= 0) return false;
    byte = static_cast<unsigned char>(b);
    return true;
  }

 private:
  const int16_t* from_wide_;
};

// The bytes that stand for phonetic characters: the parser reads phonetic
// text in the system code page and keeps the low byte of each character, so
// a character goes back to the lowest byte from 32 up that the page maps to
// it (the page's own reverse table), else to the lowest whose character has
// the same low byte.
class TPhoneticPage {
 public:
  TPhoneticPage() : from_wide_(CodePageFromWide(SystemCodePage())) {
    const char16_t* table = CodePageTable(SystemCodePage());
    for (int b = 255; b >= 32; --b) {
      if (table[b] != 0xFFFD) low_[table[b] & 0xFF] = static_cast<unsigned char>(b);
    }
  }
  // 0 when no byte stands for the character.
  unsigned char Find(char16_t c) const {
    const int16_t b = from_wide_[c];
    return b >= 32 ? static_cast<unsigned char>(b) : low_[c & 0xFF];
  }

 private:
  const int16_t* from_wide_;
  std::array<unsigned char, 256> low_{};  // 0: none
};

uint16_t pageOf(uint32_t lcid) {
  const uint16_t cp = LocaleToCodePage(lcid);
  return cp ? cp : SystemCodePage();
}

std::string openTag(int code, const TSourceStyle& style) { return TagText(code, style.FullTags); }
std::string closeTag(int code, const TSourceStyle& style) {
  return TagText(code + 1, style.FullTags);
}

const int kTitleLangTag = ElementTag(14);

[[noreturn]] void cannotWrite(char16_t c, const char* where) {
  throw EBodyForm(Format("Character %s cannot be written in %s", hexChar(c).c_str(), where));
}

// Text in one code page, escaped.
std::string encodeIn(uint16_t codePage, std::u16string_view text, const char* where) {
  const TReversePage page(codePage);
  std::string bytes;
  for (char16_t c : text) {
    unsigned char b;
    if (c == 13) {
      bytes += '\r';
    } else if (c < 32 || !page.Find(c, b)) {
      cannotWrite(c, where);
    } else {
      bytes += static_cast<char>(b);
    }
  }
  return EscapeSourceText(bytes);
}

// Body-level text: characters of the body's page as they are, characters
// only the title's page holds inside titlelang elements.
std::string encodeBodyText(const TSourceStyle& style, std::u16string_view text) {
  const TReversePage body(pageOf(style.BodyLocale));
  const TReversePage title(pageOf(style.TitleLocale));
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool inTitle = [&] {
      unsigned char b;
      return text[i] != 13 && !body.Find(text[i], b) && title.Find(text[i], b);
    }();
    size_t j = i;
    std::string bytes;
    while (j < text.size()) {
      unsigned char b;
      const char16_t c = text[j];
      const bool bodyHas = c == 13 || body.Find(c, b);
      if (inTitle ? bodyHas : !bodyHas) break;
      if (c == 13) {
        bytes += '\r';
      } else if (c < 32) {
        cannotWrite(c, "a body");
      } else if (!inTitle || title.Find(c, b)) {
        bytes += static_cast<char>(b);
      } else {
        break;
      }
      ++j;
    }
    if (j == i) cannotWrite(text[i], "a body");
    if (inTitle) {
      out +=
          openTag(kTitleLangTag, style) + EscapeSourceText(bytes) + closeTag(kTitleLangTag, style);
    } else {
      out += EscapeSourceText(bytes);
    }
    i = j;
  }
  return out;
}

std::string numberText(char16_t n) { return std::to_string(static_cast<unsigned>(n)); }

std::string itemToSource(const TSourceStyle& style, const TBodyItem& item);

std::string elementContent(const TSourceStyle& style, const TBodyItem& item) {
  switch (item.Kind) {
    case lcRom: {
      const char16_t n = item.Text[0];
      if (n <= 30) return RomanTable[n];
      if (n == 255) return "255";  // any spelling outside the table reads as 255
      throw EBodyForm(Format("Roman number %u cannot be written", static_cast<unsigned>(n)));
    }
    case lcDot:
    case lcBracket:
      return numberText(item.Text[0]);
    case lcLetter: {
      if (item.Text.empty()) return "";
      const char16_t c = item.Text[0];
      unsigned char b;
      if (item.Text.size() > 1 || c <= 32 || !TReversePage(pageOf(style.BodyLocale)).Find(c, b) ||
          b == '<' || b == '\\') {
        throw EBodyForm(Format("Letter \"%s\" cannot be written", WideToUtf8(item.Text).c_str()));
      }
      return std::string(1, static_cast<char>(b));
    }
    case lcRef:
      return encodeIn(pageOf(style.TitleLocale), item.Text, "a reference");
    case lcPhonetic: {
      static const TPhoneticPage page;
      std::string bytes;
      for (char16_t c : item.Text) {
        const unsigned char b = page.Find(c);
        if (b == 0) cannotWrite(c, "a phonetic transcription");
        bytes += static_cast<char>(b);
      }
      return EscapeSourceText(bytes);
    }
    case lcSample: {
      std::string out;
      for (const TBodyItem& child : item.Children) {
        if (!out.empty() && child.Kind != 0 && out.back() != ' ') out += ' ';
        out += itemToSource(style, child);
      }
      return out;
    }
    default:
      return encodeIn(pageOf(style.BodyLocale), item.Text, "a label");
  }
}

std::string itemToSource(const TSourceStyle& style, const TBodyItem& item) {
  if (item.Kind == 0) return encodeBodyText(style, item.Text);
  const int tag = ElementTag(item.Kind);
  return openTag(tag, style) + elementContent(style, item) + closeTag(tag, style);
}

}  // namespace

std::vector<TBodyItem> SplitBody(std::u16string_view body) {
  TItemBuilder builder;
  try {
    WalkBody<TBodyRules::Strict>(body, builder);
  } catch (const EBodyError& e) {
    throw EBodyForm(e.Message());
  }
  return std::move(builder.Items);
}

std::u16string BodyToPlainText(std::u16string_view body) {
  std::u16string out;
  TLayoutItem prev = TLayoutItem::None;
  for (const TBodyItem& item : SplitBody(body)) {
    const std::u16string text = plainItem(item);
    TSeparator sep = SeparatorBefore(prev, item.Kind, false);
    // On a terminal a sense number stays on the line of its sense.
    if (prev == TLayoutItem::RomDot && sep == TSeparator::Para && item.Kind != lcRom &&
        item.Kind != lcDot && item.Kind != lcBracket)
      sep = TSeparator::Space;
    applySeparator(sep, out, item.Kind ? 0 : text[0], u"\n    ");
    out += text;
    prev = LayoutItemOf(item.Kind);
  }
  return out;
}

std::string TitleToSource(const TSourceStyle& style, std::u16string_view title) {
  return encodeIn(pageOf(style.TitleLocale), title, "a title");
}

std::string BodyToSource(const TSourceStyle& style, std::u16string_view body) {
  std::string out;
  TLayoutItem prev = TLayoutItem::None;
  for (const TBodyItem& item : SplitBody(body)) {
    const std::string text = itemToSource(style, item);
    // Blanks around tags are trimmed when the source is read: any separator
    // other than a line break may be a blank.
    switch (SeparatorBefore(prev, item.Kind, false)) {
      case TSeparator::None:
        break;
      case TSeparator::Para:
        out += "\r\n";
        break;
      case TSeparator::SampleLine:
        out += "\r\n  ";
        break;
      default:
        out += ' ';
    }
    out += text;
    prev = LayoutItemOf(item.Kind);
  }
  return out;
}

std::string HeaderTextToSource(std::u16string_view text, bool* lossless) {
  std::u16string clean(text);
  for (char16_t& c : clean) {
    if (c < 32) c = ' ';
  }
  bool ok = true;
  std::string bytes = WideToCodePage(SystemCodePage(), clean, &ok);
  if (lossless) *lossless = ok;
  return EscapeSourceText(bytes);
}

bool WriteSourceHeader(const TSourceHeader& header, std::string& out) {
  bool lossless = true;
  auto item = [&](const char* tag, const std::string& value) {
    out += "  <";
    out += tag;
    out += '>';
    out += value;
    out += "</";
    out += tag;
    out += ">\r\n";
  };
  auto text = [&](const std::u16string& value) {
    bool ok = true;
    std::string bytes = HeaderTextToSource(value, &ok);
    lossless = lossless && ok;
    return bytes;
  };
  out += "<dictionary>\r\n<info>\r\n";
  item("filename", text(header.FileName));
  item("name", text(header.Name));
  item("shortname", text(header.ShortName));
  item("description", text(header.Description));
  item("titlelangid", std::to_string(header.TitleLocale));
  item("bodylangid", std::to_string(header.BodyLocale));
  item("protected", header.Protected ? "true" : "false");
  item("compressed", header.Compressed ? "true" : "false");
  out += "</info>\r\n<data>\r\n";
  return lossless;
}
