// Splitting, plain rendering and source writing of entry bodies.
#include "tools/BodyForm.h"

#include <array>
#include <exception>
#include <string>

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

const int kTitleLangTag = ElementTag(14);

[[noreturn]] void cannotWrite(char16_t c, const char* where) {
  throw EBodyForm(Format("Character %s cannot be written in %s", hexChar(c).c_str(), where));
}

// Writes titles and bodies as source text at the end of one buffer, straight
// from the walk over a body: no item tree, no pieces of text of their own.
//
// A body's faults are told in the order the split and then the writing
// would find them: the walk's own first (it goes on to the end after a
// character that cannot be written), then the first item that cannot be
// written. What was appended for a body that throws is left in the buffer:
// the caller cuts it off.
class TSourceRenderer {
 public:
  TSourceRenderer(const TSourceStyle& style, std::string& out)
      : style_(style),
        out_(out),
        body_(pageOf(style.BodyLocale)),
        title_(pageOf(style.TitleLocale)),
        scratch_(scratchBuffer()) {}

  void Title(std::u16string_view title) { encodeIn(title_, title, "a title"); }

  void Body(std::u16string_view body) {
    try {
      WalkBody<TBodyRules::Strict>(body, *this);
    } catch (const EBodyError& e) {
      throw EBodyForm(e.Message());
    }
    if (failure_) std::rethrow_exception(failure_);
  }

  // The walk's visitor.
  void Text(std::u16string_view run, size_t) {
    item(0, [&] { encodeBodyText(run); });
  }
  void Number(char16_t code, std::u16string_view value, size_t) {
    item(code, [&] {
      const char16_t n = value.empty() ? 0 : value[0];
      if (code != lcRom) {
        out_ += std::to_string(static_cast<unsigned>(n));
      } else if (n <= 30) {
        out_ += RomanTable[n];
      } else if (n == 255) {
        out_ += "255";  // any spelling outside the table reads as 255
      } else {
        throw EBodyForm(Format("Roman number %u cannot be written", static_cast<unsigned>(n)));
      }
    });
  }
  void Letter(std::u16string_view run, size_t) {
    item(lcLetter, [&] {
      if (run.empty()) return;
      const char16_t c = run[0];
      unsigned char b;
      if (run.size() > 1 || c <= 32 || !body_.Find(c, b) || b == '<' || b == '\\') {
        throw EBodyForm(Format("Letter \"%s\" cannot be written", WideToUtf8(run).c_str()));
      }
      out_ += static_cast<char>(b);
    });
  }
  void Label(char16_t code, std::u16string_view run, size_t) {
    item(code, [&] {
      if (code == lcRef) {
        encodeIn(title_, run, "a reference");
      } else {
        encodeIn(body_, run, "a label");
      }
    });
  }
  void Phonetic(std::u16string_view codes, size_t) {
    item(lcPhonetic, [&] {
      static const TPhoneticPage page;
      scratch_.clear();
      for (char16_t c : codes) {
        const unsigned char b = page.Find(c);
        if (b == 0) cannotWrite(c, "a phonetic transcription");
        scratch_ += static_cast<char>(b);
      }
      AppendEscapedSourceText(scratch_, out_);
    });
  }
  void SampleBegin(size_t) {
    if (failure_) return;
    separate(lcSample);
    out_ += tag(ElementTag(lcSample));
    sample_ = out_.size();
  }
  void SampleEnd() {
    sample_ = kNoSample;
    if (failure_) return;
    out_ += tag(ElementTag(lcSample) + 1);
    prev_ = LayoutItemOf(lcSample);
  }

 private:
  static constexpr size_t kNoSample = size_t(-1);

  // The spelling of a tag in the style's form, spelled out once for all.
  const std::string& tag(int code) const {
    static const auto spellings = [] {
      std::array<std::array<std::string, 2>, 256> table;
      for (int c = 0; c < 256; ++c) {
        table[size_t(c)][0] = TagText(uint8_t(c), false);
        table[size_t(c)][1] = TagText(uint8_t(c), true);
      }
      return table;
    }();
    return spellings[size_t(uint8_t(code))][style_.FullTags ? 1 : 0];
  }

  // One per thread, kept from entry to entry.
  static std::string& scratchBuffer() {
    static thread_local std::string buffer;
    return buffer;
  }

  // An item: its separator, then the element's tags around what `content`
  // writes (a text run has no tags).
  template <class F>
  void item(char16_t kind, F content) {
    if (failure_) return;
    try {
      separate(kind);
      const int code = kind ? ElementTag(kind) : 0;
      if (kind) out_ += tag(code);
      content();
      if (kind) out_ += tag(code + 1);
    } catch (const EBodyForm&) {
      failure_ = std::current_exception();
      return;
    }
    if (sample_ == kNoSample) prev_ = LayoutItemOf(kind);
  }

  // Blanks around tags are trimmed when the source is read: any separator
  // other than a line break may be a blank. Inside a sample an element
  // follows a blank.
  void separate(char16_t kind) {
    if (sample_ != kNoSample) {
      if (out_.size() > sample_ && kind != 0 && out_.back() != ' ') out_ += ' ';
      return;
    }
    switch (SeparatorBefore(prev_, kind, false)) {
      case TSeparator::None:
        break;
      case TSeparator::Para:
        out_ += "\r\n";
        break;
      case TSeparator::SampleLine:
        out_ += "\r\n  ";
        break;
      default:
        out_ += ' ';
    }
  }

  // Text in one code page, escaped.
  void encodeIn(const TReversePage& page, std::u16string_view text, const char* where) {
    scratch_.clear();
    for (char16_t c : text) {
      unsigned char b;
      if (c == 13) {
        scratch_ += '\r';
      } else if (c < 32 || !page.Find(c, b)) {
        cannotWrite(c, where);
      } else {
        scratch_ += static_cast<char>(b);
      }
    }
    AppendEscapedSourceText(scratch_, out_);
  }

  // Body-level text: characters of the body's page as they are, characters
  // only the title's page holds inside titlelang elements.
  void encodeBodyText(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const bool inTitle = [&] {
        unsigned char b;
        return text[i] != 13 && !body_.Find(text[i], b) && title_.Find(text[i], b);
      }();
      size_t j = i;
      scratch_.clear();
      while (j < text.size()) {
        unsigned char b;
        const char16_t c = text[j];
        const bool bodyHas = c == 13 || body_.Find(c, b);
        if (inTitle ? bodyHas : !bodyHas) break;
        if (c == 13) {
          scratch_ += '\r';
        } else if (c < 32) {
          cannotWrite(c, "a body");
        } else if (!inTitle || title_.Find(c, b)) {
          scratch_ += static_cast<char>(b);
        } else {
          break;
        }
        ++j;
      }
      if (j == i) cannotWrite(text[i], "a body");
      if (inTitle) {
        out_ += tag(kTitleLangTag);
        AppendEscapedSourceText(scratch_, out_);
        out_ += tag(kTitleLangTag + 1);
      } else {
        AppendEscapedSourceText(scratch_, out_);
      }
      i = j;
    }
  }

  const TSourceStyle& style_;
  std::string& out_;
  const TReversePage body_, title_;
  std::string& scratch_;  // the bytes of a piece before they are escaped
  TLayoutItem prev_ = TLayoutItem::None;
  size_t sample_ = kNoSample;  // where the open sample's content starts
  std::exception_ptr failure_;
};

// Calls `write` with a renderer on `out`; on an error `out` is as it was.
template <class F>
void renderInto(const TSourceStyle& style, std::string& out, F write) {
  const size_t size = out.size();
  try {
    TSourceRenderer renderer(style, out);
    write(renderer);
  } catch (...) {
    out.resize(size);
    throw;
  }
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

void AppendTitleSource(const TSourceStyle& style, std::u16string_view title, std::string& out) {
  renderInto(style, out, [&](TSourceRenderer& r) { r.Title(title); });
}

void AppendBodySource(const TSourceStyle& style, std::u16string_view body, std::string& out) {
  renderInto(style, out, [&](TSourceRenderer& r) { r.Body(body); });
}

void AppendEntrySource(const TSourceStyle& style, std::u16string_view title,
                       std::u16string_view body, std::string& out) {
  // The entry's own tags are always spelled in full.
  static const std::string entryOpen = TagText(25, true) + TagText(27, true);
  static const std::string titleEnd = TagText(28, true) + "\r\n" + TagText(29, true);
  static const std::string entryEnd = TagText(30, true) + TagText(26, true) + "\r\n";
  renderInto(style, out, [&](TSourceRenderer& r) {
    out += entryOpen;
    r.Title(title);
    out += titleEnd;
    r.Body(body);
    out += entryEnd;
  });
}

std::string TitleToSource(const TSourceStyle& style, std::u16string_view title) {
  std::string out;
  AppendTitleSource(style, title, out);
  return out;
}

std::string BodyToSource(const TSourceStyle& style, std::u16string_view body) {
  std::string out;
  AppendBodySource(style, body, out);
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
