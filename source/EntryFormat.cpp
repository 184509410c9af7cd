// The RTF builder of the formatted and the source view (see EntryFormat.h).
#include "source/EntryFormat.h"

#include <vector>

#include "dictionary/BodyWalk.h"
#include "dictionary/LocaleUtils.h"
#include "platform/SysUtils.h"
#include "source/BodyLayout.h"
#include "source/ParserStrings.h"
#include "source/Phonetic.h"
#include "source/RtfBytes.h"
#include "source/SourceTags.h"
#include "source/SourceWriter.h"

// NOLINTNEXTLINE(cert-err58-cpp): built from literals before main.
const TFormatTable EntryFormats = {
    "%s",
    "{\\cf1\\b %s}",
    "{\\cf2\\b %s.}",
    "{\\cf3 %s)}",
    "{\\cf4 %s)}",
    "{\\cf5\\i %s }",
    "{\\cf6\\i %s }",
    "{\\cf7\\i %s }",
    "{\\cf8\\i %s }",
    "{\\cf9 %s}",
    "%s",
    "{\\cf11 %s}",
    "{%s\\fs%d\\cf13 [%s]}",
    "\\par ",
    "%s",
};

// NOLINTNEXTLINE(cert-err58-cpp): built from literals before main.
const TParagraphStyles EntryStyles = {"\\li60", "\\li160"};

// NOLINTNEXTLINE(cert-err58-cpp): built from literals before main.
const TFormatTable SourceTemplates = {
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "%s",
    "{%s\\fs%d %s}",
    "\\\\n\\par ",  // an escaped backslash, n, and the line-break word
    "%s",
};

// NOLINTNEXTLINE(cert-err58-cpp): built from literals before main.
const TParagraphStyles SourceStyles = {"", ""};

namespace {

constexpr int kColours[15][3] = {{0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
                                 {0, 0, 0},   {0, 0, 128}, {0, 0, 128}, {0, 0, 128},
                                 {0, 0, 128}, {0, 0, 255}, {0, 0, 0},   {128, 128, 128},
                                 {0, 0, 0},   {0, 0, 0},   {255, 0, 0}};

// Substitutes "%s" and "%d" of a format in order with the given values (which
// are not scanned again); "%%" gives '%'. Missing values give nothing.
std::string fill(const std::string& format, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char k = format[i + 1];
      if (k == 's' || k == 'd') {
        if (next != values.end()) out += *next++;
        ++i;
        continue;
      }
      if (k == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// RTF of each byte, taken once from BytesToRtf.
const std::array<std::string, 256>& byteRtf() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) t[size_t(b)] = BytesToRtf(std::string(1, char(b)));
    return t;
  }();
  return table;
}

// A font face name inside the font table: the characters that would end the
// entry or the group are escaped.
std::string faceName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '{' || c == '}') out.push_back('\\');
    if (c != ';') out.push_back(c);
  }
  return out;
}

[[noreturn]] void unexpectedLexeme(char16_t k) {
  throw Exception(Format("%s: %d", parser_strings::kUnexpectedLexeme, int(k)));
}

class TRenderer {
 public:
  TRenderer(const TRenderFont& bodyFont, const TFormatTable& formats,
            const TParagraphStyles& styles, TRenderView view)
      : body_font_(bodyFont), formats_(formats), source_(view == TRenderView::Source) {
    font_table_ = "{\\f0\\fnil default;}{\\f1\\fnil\\fcharset1 " + faceName(bodyFont.Name) + ";}";
    font_switch_[1] = "\\f1 ";
    break0_ = fill("\\par\\pard%s ", {styles[0]});
    break1_ = fill("\\par\\pard%s ", {styles[1]});
  }

  std::string Title(std::u16string_view title, const TRenderFont& font) {
    font_name_ = faceName(font.Name);
    size_t end = 0;
    while (end < title.size() && !body_walk::IsMarker(title[end])) ++end;
    return fill(formats_[0], {textRtf(title.substr(0, end))});
  }

  std::string Body(std::u16string_view body) {
    font_name_ = faceName(body_font_.Name);
    levels_.assign(1, TLevel{});
    WalkBody<TBodyRules::Lenient>(body, *this);
    return fill(formats_[10], {levels_.front().out});
  }

  const std::string& FontTable() const { return font_table_; }

  // The items of the body (see BodyWalk.h).

  void Text(std::u16string_view run, size_t) {
    TLevel& level = levels_.back();
    level.out += separator(level, 0, run[0]);
    level.out += textRtf(run);
    level.last_text = run.back();
    level.prev = TLayoutItem::Text;
  }

  void Number(char16_t code, std::u16string_view value, size_t) {
    std::string shown;
    if (!value.empty()) {
      const char16_t v = value[0];
      if (code == lcRom)
        shown = (source_ && v == 0) ? RomanTable[0] : RomanText(v);
      else
        shown = std::to_string(unsigned(v));
    }
    element(code, fill(formats_[code], {shown}));
  }

  void Letter(std::u16string_view run, size_t) {
    element(lcLetter, fill(formats_[lcLetter], {textRtf(run)}));
  }

  void Label(char16_t code, std::u16string_view run, size_t) {
    element(code, fill(formats_[code], {textRtf(run)}));
  }

  void Phonetic(std::u16string_view codes, size_t) {
    if (phonetic_switch_.empty()) {
      const std::string n = std::to_string(next_font_++);
      phonetic_switch_ = "\\f" + n + " ";
      font_table_ += "{\\f" + n + "\\fnil\\fcharset" + std::to_string(GetFontCharset()) + " " +
                     faceName(GetFontName()) + ";}";
    }
    const std::string symbols =
        PhoneticToString(source_ ? EscapeSourceText(codes) : std::u16string(codes));
    element(lcPhonetic, fill(formats_[12],
                             {phonetic_switch_, std::to_string(body_font_.Size * 2 + 2), symbols}));
  }

  void SampleBegin(size_t) {
    levels_.back().out += separator(levels_.back(), lcSample);
    levels_.push_back(TLevel{});
    levels_.back().sample = true;
  }

  void SampleEnd() {
    const std::string sample = fill(formats_[11], {levels_.back().out});
    levels_.pop_back();
    levels_.back().out += sample;
    levels_.back().prev = TLayoutItem::Sample;
  }

  [[noreturn]] void Unexpected(char16_t code) { unexpectedLexeme(code); }

 private:
  // The output of the body or of a sample, and what came last in it.
  struct TLevel {
    std::string out;
    TLayoutItem prev = TLayoutItem::None;
    char16_t last_text = 0;  // last character of the previous text run
    bool sample = false;
  };

  void element(char16_t code, const std::string& shown) {
    TLevel& level = levels_.back();
    level.out += separator(level, code);
    level.out += shown;
    level.prev = LayoutItemOf(code);
  }

  // The separator before an item (0: a text run starting with `first`).
  std::string separator(const TLevel& level, char16_t code, char16_t first = 0) const {
    switch (SeparatorBefore(level.prev, code, level.sample)) {
      case TSeparator::None:
        return "";
      case TSeparator::Space:
        return " ";
      case TSeparator::Para:
        return break0_;
      case TSeparator::SampleLine:
        return break1_;
      case TSeparator::SpaceUnlessPunct:
        return NoSpaceBefore(first) ? "" : " ";
      case TSeparator::SpaceUnlessOpen:
        return level.last_text == u'(' ? "" : " ";
    }
    return "";
  }

  // Writes one character of text in the font of its character set.
  void put(std::string& out, char16_t c) {
    const TCharsetByte cb = CharToCharsetByte(c);
    if (cb.Charset != charset_) {
      charset_ = cb.Charset;
      std::string& fs = font_switch_[size_t(charset_ & 0xFF)];
      if (fs.empty()) {
        const std::string n = std::to_string(next_font_++);
        fs = "\\f" + n + " ";
        font_table_ +=
            "{\\f" + n + "\\fnil\\fcharset" + std::to_string(charset_) + " " + font_name_ + ";}";
      }
      out += fs;
    }
    if (c == u'\r')
      out += formats_[13];
    else
      out += byteRtf()[static_cast<unsigned char>(cb.Byte)];
  }

  // One run of text characters; in the source view escaped as the source
  // language needs it.
  std::string textRtf(std::u16string_view run) {
    std::string out = "{";
    charset_ = -1;
    if (source_) {
      const std::u16string escaped = EscapeSourceText(run);
      for (size_t i = 0; i < escaped.size(); ++i) {
        // A line break is shown as its escape and a new line (formats_[13]).
        if (escaped[i] == u'\\' && escaped[i + 1] == u'n') {
          put(out, u'\r');
          ++i;
        } else if (escaped[i] == u'\\') {  // an escape: two units
          put(out, escaped[i]);
          put(out, escaped[++i]);
        } else {
          put(out, escaped[i]);
        }
      }
    } else {
      for (char16_t c : run) put(out, c);
    }
    out += "}";
    return out;
  }

  const TRenderFont& body_font_;
  const TFormatTable& formats_;
  const bool source_;
  std::string font_table_;
  std::array<std::string, 256> font_switch_;
  std::string phonetic_switch_;
  int next_font_ = 2;
  int charset_ = -1;
  std::vector<TLevel> levels_;
  std::string font_name_;
  std::string break0_;
  std::string break1_;
};

}  // namespace

// NOLINTNEXTLINE(cert-err58-cpp): built from literals before main.
const std::string RtfTemplate = [] {
  std::string t = "{\\rtf1\\ansi\\deff0\\deftab720\r\n{\\fonttbl%s}\r\n{\\colortbl";
  for (const auto& c : kColours) t += Format("\\red%d\\green%d\\blue%d;", c[0], c[1], c[2]);
  t += "}\r\n\\deflang1033 %s%s}";
  return t;
}();

std::string RenderRtf(const std::u16string& title, const TRenderFont& titleFont,
                      const std::u16string& body, const TRenderFont& bodyFont,
                      const TFormatTable& formats, const TParagraphStyles& styles,
                      TRenderView view) {
  TRenderer r(bodyFont, formats, styles, view);
  std::string titlePara;
  if (!title.empty()) {
    titlePara = fill("\\pard%s\\plain\\cf0\\fs%d\\b %s\\par",
                     {styles[0], std::to_string(titleFont.Size * 2), r.Title(title, titleFont)});
  }
  std::string bodyPara;
  if (!body.empty()) {
    bodyPara = fill("\\pard%s\\plain\\cf12\\f1\\fs%d %s",
                    {styles[0], std::to_string(bodyFont.Size * 2), r.Body(body)});
  }
  return fill(RtfTemplate, {r.FontTable(), titlePara, bodyPara});
}

std::string RenderEntry(const std::u16string& title, const TRenderFont& titleFont,
                        const std::u16string& body, const TRenderFont& bodyFont) {
  return RenderRtf(title, titleFont, body, bodyFont, EntryFormats, EntryStyles);
}

std::string ShowSource(const std::u16string& body, const TRenderFont& font, bool fullTags) {
  TFormatTable formats;
  for (size_t i = 0; i < formats.size(); ++i) {
    // Row 0 is the title; the others are the element codes.
    const uint8_t open = i == 0 ? 27 : ElementTag(char16_t(i));
    // The title and the structure tags exist in the full spelling only.
    const bool full = fullTags || open < 31;
    formats[i] = open == 0 ? SourceTemplates[i]
                           : BytesToRtf(TagText(open, full)) + SourceTemplates[i] +
                                 BytesToRtf(TagText(open + 1, full));
  }
  return RenderRtf(u"", font, body, font, formats, SourceStyles, TRenderView::Source);
}
