// Bodies to and from plain text and HTML.
#include "interchange/BodyHtml.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dictionary/BodyCodec.h"
#include "interchange/FileIo.h"
#include "platform/SysUtils.h"
#include "source/BodyLayout.h"
#include "source/Phonetic.h"
#include "source/SourceTags.h"
#include "tools/BodyForm.h"

namespace {

// ---- out

// Text of a body item in UTF-8: escaped for HTML, or as it is (a CR as a
// line break).
void textInto(std::string& out, std::u16string_view text, bool html) {
  // The text is converted to UTF-8 first and then handled byte by byte. The bytes of a multibyte
  // sequence never equal the ASCII cases below, so they pass through unchanged.
  for (char c : WideToUtf8(text)) {
    // Plain text only turns a CR into '\n'; HTML also escapes markup characters and writes a CR as
    // "<br>".
    if (!html) {
      out += c == '\r' ? '\n' : c;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
}

void escapeInto(std::string& out, std::u16string_view text) { textInto(out, text, true); }

// The item's single unit holds the number itself, so u'\x0C' gives "12".
std::string numberText(char16_t n) { return std::to_string(unsigned(n)); }

// Writes the items as the formatted view lays them out (BodyLayout.h):
// HTML, or plain text with line breaks and the same blanks.
class TBodyWriter {
 public:
  explicit TBodyWriter(bool html) : html_(html) {}

  // For each item, SeparatorBefore picks a separator from the previous item's layout kind and this
  // item's kind. That separator is written before the item. Sample children come back here with
  // inSample true, so their separators follow the sample rules.
  void Items(const std::vector<TBodyItem>& items, bool inSample) {
    TLayoutItem prev = TLayoutItem::None;
    for (const TBodyItem& item : items) {
      // Only a plain text item (kind 0) gives a first character, which decides blanks before
      // punctuation; for elements it is 0.
      const char16_t first = item.Kind == 0 && !item.Text.empty() ? item.Text[0] : 0;
      TSeparator sep = SeparatorBefore(prev, item.Kind, inSample);
      // A sense number stays on the line of its sense.
      if (prev == TLayoutItem::RomDot && sep == TSeparator::Para && item.Kind != lcRom &&
          item.Kind != lcDot && item.Kind != lcBracket) {
        sep = TSeparator::Space;
      }
      separator(sep, first);
      item_(item);
      prev = LayoutItemOf(item.Kind);
    }
  }
  // Moves the buffer out, so each writer yields one result.
  std::string Take() { return std::move(out_); }

 private:
  void separator(TSeparator sep, char16_t first) {
    switch (sep) {
      case TSeparator::None:
        break;
      case TSeparator::Para:
        out_ += html_ ? "<br>" : "\n";
        break;
      case TSeparator::SampleLine:
        // A sample line starts on a new line, indented by two blanks.
        out_ += html_ ? "<br>&nbsp;&nbsp;" : "\n  ";
        break;
      case TSeparator::SpaceUnlessPunct:
        // No blank when NoSpaceBefore holds for the next text's first character.
        if (!NoSpaceBefore(first)) blank(first);
        break;
      case TSeparator::SpaceUnlessOpen:
        // No blank straight after '(' or at the very start of the output, so "(word" stays
        // together.
        if (!out_.empty() && out_.back() != '(') blank(first);
        break;
      case TSeparator::Space:
        blank(first);
        break;
    }
  }
  // A blank between two items, unless one of them has it already.
  void blank(char16_t next) {
    // No blank is added when the next text starts with a blank or a break, or the output already
    // ends in a blank or newline; this prevents doubled blanks.
    if (next == u' ' || next == u'\r') return;
    if (!out_.empty() && (out_.back() == ' ' || out_.back() == '\n')) return;
    out_ += ' ';
  }
  // The tags are written only in HTML, so a bold "1." is just "1." in plain text.
  void wrap(const char* open, const std::string& text, const char* close) {
    if (html_) out_ += open;
    out_ += text;
    if (html_) out_ += close;
  }
  // Rom, dot and bracket items expect their value as one unit in Text[0]; letters, references,
  // phonetics and labels carry text.
  void item_(const TBodyItem& item) {
    std::string text;
    switch (item.Kind) {
      case 0:
        textInto(out_, item.Text, html_);
        break;
      case lcRom:
        wrap("<b>", RomanText(item.Text[0]), "</b>");
        break;
      case lcDot:
        wrap("<b>", numberText(item.Text[0]) + ".", "</b>");
        break;
      case lcBracket:
        wrap("<b>", numberText(item.Text[0]) + ")", "</b>");
        break;
      case lcLetter:
        textInto(text, item.Text, html_);
        wrap("<b>", text + ")", "</b>");
        break;
      case lcRef:
        textInto(text, item.Text, html_);
        if (html_) {
          out_ += "<a href=\"bword://" + text + "\">" + text + "</a>";
        } else {
          out_ += text;
        }
        break;
      case lcPhonetic:
        // Slashes, as transcriptions are written in plain text, where the
        // import finds them again.
        textInto(text, PhoneticSymbols(item.Text), html_);
        // PhoneticSymbols turns the codes into symbols; markPhonetics recognises the /…/ form
        // again on import.
        out_ += "/" + text + "/";
        break;
      case lcSample:
        // Sample children are grey in HTML and recurse with inSample set.
        if (html_) out_ += "<font color=\"#808080\">";
        Items(item.Children, true);
        if (html_) out_ += "</font>";
        break;
      // Every other kind is written as a label, in italic navy. HtmlToBody reads an italic run of
      // up to 40 units back as lcGram.
      default:  // labels
        textInto(text, item.Text, html_);
        wrap("<i><font color=\"#000080\">", text, "</font></i>");
    }
  }

  bool html_;
  std::string out_;
};

// ---- in

const char16_t kBreak = u'\r';

// Builds a body: text runs with HTML's blank folding, line breaks, elements.
class TBodyBuilder {
 public:
  // Blanks, tabs, line ends, no-break spaces and control characters only set a pending blank. That
  // blank is written before the next visible character, so "a \n\t b" becomes "a b" and no
  // trailing blank is ever written.
  void Text(std::u16string_view text) {
    for (char16_t c : text) {
      if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0 || c < 32) {
        pendingBlank_ = true;
      } else {
        flushBlank();
        body_ += c;
      }
    }
  }
  // Drops the pending and any written trailing blank. It adds a break only when the body already
  // has content and fewer than two breaks are in a row. Leading breaks are therefore dropped and
  // at most one blank line appears; text or an element resets the count.
  void Break() {
    pendingBlank_ = false;
    trimBlank();
    if (!body_.empty() && breaks_ < 2) {
      body_ += kBreak;
      ++breaks_;
    }
  }
  // Writes the content between two copies of its code. A sense number with one value unit takes
  // three units (code, value, code), the length markPhonetics skips for rom, dot and bracket.
  void Element(char16_t code, std::u16string_view content) {
    flushBlank();
    body_ += code;
    body_ += content;
    body_ += code;
    breaks_ = 0;
  }
  // Trailing blanks and then trailing breaks are removed before the body is moved out.
  std::u16string Finish() {
    trimBlank();
    while (!body_.empty() && body_.back() == kBreak) body_.pop_back();
    return std::move(body_);
  }

 private:
  // A pending blank is not written at the start of the body or right after a break.
  void flushBlank() {
    if (pendingBlank_ && !body_.empty() && body_.back() != kBreak) body_ += u' ';
    pendingBlank_ = false;
    breaks_ = 0;
  }
  void trimBlank() {
    while (!body_.empty() && body_.back() == u' ') body_.pop_back();
  }
  std::u16string body_;
  bool pendingBlank_ = false;
  int breaks_ = 0;
};

// Folds blanks the way TBodyBuilder::Text does and also drops leading and trailing ones: "  a\n b
// " gives "a b".
std::u16string foldBlanks(std::u16string_view text) {
  std::u16string out;
  bool blank = false;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0 || c < 32) {
      blank = true;
    } else {
      if (blank && !out.empty()) out += u' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

// Decodes the entity at html[p] ('&'); appends its character(s), or the '&'
// itself when it is none, and returns the position after it.
size_t entity(std::string_view html, size_t p, std::string& out) {
  // Named entities outside this table, such as "&euro;", stay literal text.
  static const struct {
    const char* name;
    uint32_t cp;
  } kNamed[] = {{"amp", '&'},     {"lt", '<'},      {"gt", '>'},        {"quot", '"'},
                {"apos", '\''},   {"nbsp", 0xA0},   {"mdash", 0x2014},  {"ndash", 0x2013},
                {"laquo", 0xAB},  {"raquo", 0xBB},  {"hellip", 0x2026}, {"copy", 0xA9},
                {"middot", 0xB7}, {"rarr", 0x2192}, {"larr", 0x2190}};
  // The ';' must come within 12 characters of the '&'. This keeps a stray '&' in running text from
  // pairing with a far semicolon.
  const size_t semi = html.find(';', p);
  if (semi == std::string_view::npos || semi - p > 12) {
    out += '&';
    return p + 1;
  }
  const std::string_view name = html.substr(p + 1, semi - p - 1);
  // A numeric reference is decimal, or hex after 'x' or 'X'. For "&#x41;", hex digits start at
  // index 2 and cp = 4*16+1 = 65, appended as 'A'. "&#;" fails on its size and "&#x;" on the check
  // below.
  if (!name.empty() && name[0] == '#') {
    uint32_t cp = 0;
    bool ok = name.size() > 1;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    for (size_t i = hex ? 2 : 1; i < name.size() && ok; ++i) {
      const char c = name[i];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      // Any non-digit fails the reference; the size check comes before each digit is added.
      if (d < 0 || cp > 0x10FFFF) ok = false;
      cp = cp * (hex ? 16 : 10) + uint32_t(std::max(d, 0));
    }
    if (hex && name.size() == 2) ok = false;
    if (ok) {
      AppendUtf8(out, cp);
      return semi + 1;
    }
  } else {
    for (const auto& e : kNamed) {
      if (name == e.name) {
        AppendUtf8(out, e.cp);
        return semi + 1;
      }
    }
  }
  // On an unknown name or a bad number only the '&' is written, and scanning resumes right after
  // it, so the rest reads as ordinary text.
  out += '&';
  return p + 1;
}

// Lowers ASCII letters only and keeps the length, so offsets into the result match the original.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  return out;
}

struct TTag {
  std::string Name;  // lower case
  bool Closing = false;
  std::string Href;
};

// Parses the tag at html[p] ('<'); returns the position after it, or npos
// when it is not a tag (the '<' is then text).
size_t parseTag(std::string_view html, size_t p, TTag& tag) {
  // A '/' right after '<' marks a closing tag.
  size_t q = p + 1;
  if (q < html.size() && html[q] == '/') {
    tag.Closing = true;
    ++q;
  }
  const size_t nameStart = q;
  while (q < html.size() && (std::isalnum(static_cast<unsigned char>(html[q])) || html[q] == ':')) {
    ++q;
  }
  // Without a name of letters, digits or ':', as in "a < b" or "<!DOCTYPE", it is no tag and the
  // '<' is text.
  if (q == nameStart) return std::string_view::npos;
  tag.Name = lower(html.substr(nameStart, q - nameStart));
  // Attributes, with quoted values that may hold '>'.
  char quote = 0;
  size_t end = q;
  // Finds the '>' that ends the tag, skipping any inside a quoted value.
  for (; end < html.size(); ++end) {
    const char c = html[end];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  // An unterminated tag is text.
  if (end >= html.size()) return std::string_view::npos;
  const std::string attrs = lower(html.substr(q, end - q));
  const size_t href = attrs.find("href");
  if (href != std::string::npos) {
    size_t v = attrs.find('=', href);
    if (v != std::string::npos) {
      ++v;
      while (v < attrs.size() && attrs[v] == ' ') ++v;
      // The value is read from the original HTML at the same offset, which lower() keeps, so the
      // target keeps its case.
      std::string_view raw = html.substr(q + v, end - q - v);
      // A quoted value runs to its closing quote or the end; an unquoted one runs to the first
      // blank.
      if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
        const size_t close = raw.find(raw[0], 1);
        raw = raw.substr(1, close == std::string_view::npos ? raw.size() - 1 : close - 1);
      } else {
        raw = raw.substr(0, std::min(raw.find(' '), raw.size()));
      }
      tag.Href = std::string(raw);
    }
  }
  return end + 1;
}

// Tags that end a line, both opening and closing, such as "<br>", "</p>" and "<li>".
bool isBreakTag(const std::string& name) {
  static const char* const kNames[] = {"br", "p",  "div", "li", "tr", "ul",         "ol", "dd",
                                       "dt", "h1", "h2",  "h3", "h4", "blockquote", "hr", "table"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// A sense number written in bold: dot ("1."), bracket ("1)"), rom ("II"),
// letter ("a)"). False when the text is none of these.
bool senseNumber(std::u16string_view text, char16_t& code, char16_t& value) {
  // Texts longer than 8 units are never sense numbers.
  if (text.empty() || text.size() > 8) return false;
  std::u16string t(text);
  if (t.back() == u'.' || t.back() == u')') {
    const char16_t mark = t.back();
    t.pop_back();
    // Examples: "a)" gives lcLetter 'a', "12." gives lcDot 12, "3)" gives lcBracket 3.
    if (t.size() == 1 && t[0] >= u'a' && t[0] <= u'z' && mark == u')') {
      code = lcLetter;
      value = t[0];
      return true;
    }
    if (!t.empty() &&
        std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
      const unsigned long n = std::stoul(WideToUtf8(t));
      // The number must fit in the one unit that holds it.
      if (n > 0xFFFF) return false;
      code = mark == u'.' ? lcDot : lcBracket;
      value = char16_t(n);
      return true;
    }
    // A '.' is dropped before the Roman check, so "IV." is read like "IV".
    if (mark == u')') return false;
  }
  const std::string roman = WideToUtf8(t);
  // The value is the index of the matching text in RomanTable, counting from 1.
  for (size_t i = 1; i < RomanTable.size(); ++i) {
    if (roman == RomanTable[i]) {
      code = lcRom;
      value = char16_t(i);
      return true;
    }
  }
  return false;
}

// Removes tags, writes a break tag as one blank and decodes entities; a '<' that starts no tag
// stays.
std::string plainOf(std::string_view html) {
  std::string out;
  size_t p = 0;
  while (p < html.size()) {
    const char c = html[p];
    if (c == '<') {
      TTag tag;
      const size_t next = parseTag(html, p, tag);
      if (next != std::string_view::npos) {
        if (isBreakTag(tag.Name)) out += ' ';
        p = next;
        continue;
      }
    }
    if (c == '&') {
      p = entity(html, p, out);
      continue;
    }
    out += c;
    ++p;
  }
  return out;
}

// A transcription between slashes in body text ("/hˈaʊs/") as a phonetic
// element, when its characters are those of the phonetic codes, so that it
// keeps its IPA characters whatever the languages' code pages; anything else
// stays text. Only text outside elements and samples is looked at, since a
// sample cannot hold a transcription.
std::u16string markPhonetics(std::u16string body) {
  std::u16string out;
  size_t i = 0;
  while (i < body.size()) {
    const char16_t c = body[i];
    // These three-unit elements are copied whole, since their value unit may itself be a '/'.
    if (c == lcRom || c == lcDot || c == lcBracket) {
      out.append(body, i, 3);
      i += 3;
      continue;
    }
    // Paired elements are copied up to their closing code, or to the end when it is missing. This
    // relies on the codes from lcLetter to lcRef forming one range.
    if ((c >= lcLetter && c <= lcRef) || c == lcSample || c == lcPhonetic) {
      const size_t end = body.find(c, i + 1);
      const size_t stop = end == std::u16string::npos ? body.size() : end + 1;
      out.append(body, i, stop - i);
      i = stop;
      continue;
    }
    if (c == u'/') {
      const size_t end = body.find(u'/', i + 1);
      // Only 1 to 80 units between the slashes are considered.
      if (end != std::u16string::npos && end - i - 1 >= 1 && end - i - 1 <= 80) {
        const std::u16string_view inner = std::u16string_view(body).substr(i + 1, end - i - 1);
        bool plain = true;
        for (char16_t x : inner) plain = plain && x >= 0x20 && x != u'?';
        // At least one symbol of the phonetic codes: a slash-delimited run
        // of ordinary letters stays text. A '?' is a character an import
        // could not keep: no transcription.
        const std::u16string codes = plain ? PhoneticFromText(inner) : std::u16string();
        // A run whose codes equal its text has no phonetic symbol: "/house/" stays text.
        if (plain && codes != inner) {
          // Each code must be printable ASCII other than '/' or lie in 0xA0..0xFF.
          const bool bytes = std::all_of(codes.begin(), codes.end(), [](char16_t x) {
            return (x >= 0x20 && x <= 0x7E && x != u'/') || (x >= 0xA0 && x <= 0xFF);
          });
          // The codes must map back to exactly the original text, so the conversion loses nothing.
          if (bytes && PhoneticSymbols(codes) == inner) {
            out += char16_t(lcPhonetic);
            out += codes;
            out += char16_t(lcPhonetic);
            i = end + 1;
            continue;
          }
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

std::string BodyToText(std::u16string_view body) {
  TBodyWriter writer(false);
  // SplitBody gives the items the writer lays out.
  writer.Items(SplitBody(body), false);
  return writer.Take();
}

std::string BodyToHtml(std::u16string_view body) {
  TBodyWriter writer(true);
  writer.Items(SplitBody(body), false);
  return writer.Take();
}

// Plain text to a body: a CRLF counts as one break, a lone CR or LF is a break, and other control
// characters become blanks. Blanks inside are kept, unlike HTML. "\r\nab\r\n\r\ncd\n" gives "ab",
// two breaks, "cd".
std::u16string TextToBody(std::string_view text) {
  std::u16string wide = Utf8ToWide(text);
  std::u16string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    if (c == u'\r' && i + 1 < wide.size() && wide[i + 1] == u'\n') continue;
    if (c == u'\n' || c == u'\r') {
      c = kBreak;
    } else if (c < 32) {
      c = u' ';
    }
    out += c;
  }
  // No blank lines at either end.
  while (!out.empty() && (out.back() == kBreak || out.back() == u' ')) out.pop_back();
  size_t start = 0;
  while (start < out.size() && (out[start] == kBreak || out[start] == u' ')) ++start;
  return markPhonetics(out.substr(start));
}

// HTML to a body in one pass. Text collects in UTF-8 until a tag flushes it into the builder. An
// i/em, b/strong or bword link is captured whole and becomes an element or padded text at its
// closing tag. Script and style content is skipped, and lists number their items. markPhonetics
// runs at the end.
std::u16string HtmlToBody(std::string_view html) {
  TBodyBuilder body;
  std::string text;      // pending text (UTF-8)
  std::string captured;  // text of the element being collected
  // While a capture is open, all text goes to captured. Nested tags are ignored, except break
  // tags, which add a blank, and the capture's own closing tag.
  enum class TCapture { None, Italic, Bold, Link } capture = TCapture::None;
  std::string captureTag, href;
  // The stack lets each nested list keep its own numbering.
  std::vector<int> lists;  // per open list: next number, or 0 for <ul>
  bool skipping = false;
  std::string skipUntil;

  auto flushText = [&] {
    if (!text.empty()) body.Text(Utf8ToWide(text));
    text.clear();
  };
  // A bold sense number becomes its element with one value unit. Italic of up to 40 units becomes
  // lcGram, and a link becomes lcRef holding its text. Anything else is written as text padded by
  // blanks, which Text folds, so it never fuses with its neighbours.
  auto endCapture = [&] {
    const std::u16string content = foldBlanks(Utf8ToWide(captured));
    captured.clear();
    const TCapture kind = capture;
    capture = TCapture::None;
    if (content.empty()) return;
    char16_t code = 0, value = 0;
    if (kind == TCapture::Bold && senseNumber(content, code, value)) {
      body.Element(code, std::u16string(1, value));
    } else if (kind == TCapture::Italic && content.size() <= 40) {
      body.Element(lcGram, content);
    } else if (kind == TCapture::Link) {
      body.Element(lcRef, content);
    } else {
      body.Text(u" ");
      body.Text(content);
      body.Text(u" ");
    }
  };

  size_t p = 0;
  while (p < html.size()) {
    const char c = html[p];
    // Comments are dropped; an unterminated one drops the rest of the input.
    if (c == '<' && html.compare(p, 4, "<!--") == 0) {
      const size_t end = html.find("-->", p + 4);
      p = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (c == '<') {
      TTag tag;
      const size_t next = parseTag(html, p, tag);
      if (next == std::string_view::npos) {
        (capture != TCapture::None ? captured : text) += c;
        ++p;
        continue;
      }
      p = next;
      // Inside script or style every tag but the matching closing one is dropped, and text is
      // skipped below.
      if (skipping) {
        if (tag.Closing && tag.Name == skipUntil) skipping = false;
        continue;
      }
      if (!tag.Closing && (tag.Name == "script" || tag.Name == "style")) {
        skipping = true;
        skipUntil = tag.Name;
        continue;
      }
      if (capture != TCapture::None) {
        if (tag.Closing && tag.Name == captureTag) {
          endCapture();
        } else if (isBreakTag(tag.Name)) {
          captured += ' ';
        }
        continue;
      }
      const bool italic = tag.Name == "i" || tag.Name == "em";
      const bool bold = tag.Name == "b" || tag.Name == "strong";
      const bool link = tag.Name == "a" && tag.Href.rfind("bword://", 0) == 0;
      if (!tag.Closing && (italic || bold || link)) {
        flushText();
        capture = italic ? TCapture::Italic : bold ? TCapture::Bold : TCapture::Link;
        captureTag = tag.Name;
        href = tag.Href;
        continue;
      }
      if (tag.Name == "ol" || tag.Name == "ul") {
        flushText();
        if (!tag.Closing) {
          // An ordered list starts counting at 1; an unordered one records 0 and gets no numbers.
          lists.push_back(tag.Name == "ol" ? 1 : 0);
        } else if (!lists.empty()) {
          lists.pop_back();
        }
        body.Break();
        continue;
      }
      if (isBreakTag(tag.Name)) {
        flushText();
        body.Break();
        // Each opening li in an ordered list gets the next number: "<ol><li>x<li>y" gives dot 1
        // before x and dot 2 before y. Numbers above 0xFFFF get none, since the value is one unit.
        if (tag.Name == "li" && !tag.Closing && !lists.empty() && lists.back() > 0 &&
            lists.back() <= 0xFFFF) {
          body.Element(lcDot, std::u16string(1, char16_t(lists.back()++)));
        }
      } else if (tag.Name == "td" || tag.Name == "th") {
        // Table cells are kept apart by a blank.
        text += ' ';
      }
      continue;
    }
    if (skipping) {
      ++p;
      continue;
    }
    std::string& into = capture != TCapture::None ? captured : text;
    if (c == '&') {
      p = entity(html, p, into);
    } else {
      into += c;
      ++p;
    }
  }
  // A capture still open at the end is finished like a closed one.
  if (capture != TCapture::None) endCapture();
  flushText();
  return markPhonetics(body.Finish());
}

std::u16string ExchangeBody(std::string_view text, TBodyKind kind) {
  // Html bodies go through HtmlToBody; every other kind is read as plain text.
  return kind == TBodyKind::Html ? HtmlToBody(text) : TextToBody(text);
}

std::string TextToHtml(std::string_view text) {
  std::string out;
  // The body is escaped as HTML, so its breaks become "<br>".
  escapeInto(out, TextToBody(text));
  return out;
}

std::string HtmlToPlainLine(std::string_view html) {
  // The result is one line: tags and entities are resolved, and every run of blanks and breaks
  // becomes a single blank with none at either end.
  return WideToUtf8(foldBlanks(Utf8ToWide(plainOf(html))));
}
