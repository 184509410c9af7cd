// The RTF reader of the rich edits (see RtfReader.h). One pass over the
// bytes: a stack of group states, the destination each group writes to (the
// text, the font table, the colour table, or nowhere), and text collected in
// runs of one character format that are inserted into the document at the
// next control word or group boundary.
#include "controls/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dictionary/CodePages.h"
#include "dictionary/Languages.h"
#include "source/RtfBytes.h"

namespace {

// Groups nested deeper than this are read as text-less: real documents
// stay far below it, and the state stack stays small on hostile input.
constexpr size_t kMaxDepth = 200;
// Numbers of control words saturate here (RTF numbers are 16 or 32 bits).
constexpr int64_t kMaxNumber = 1'000'000'000;
// Control words longer than this are not words of RTF; their letters are
// consumed all the same.
constexpr size_t kMaxWord = 32;

// Code pages accepted from \ansicpg and used as the fallback in CharsetCodePage; any other number
// is ignored.
bool isKnownPage(int cp) {
  static constexpr std::array<int, 13> kPages = {874,  932,  936,  949,  950,  1250, 1251,
                                                 1252, 1253, 1254, 1255, 1256, 1257};
  return cp == 1258 || std::find(kPages.begin(), kPages.end(), cp) != kPages.end();
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// -1 for a non-hex character, which ends the digits of a \' escape.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class TDestination { Text, FontTable, ColourTable, Skip };

// A copy is pushed at each opening brace and popped at the closing one, so formatting set inside a
// group reverts when the group ends.
struct TGroupState {
  TDestination dest = TDestination::Text;
  int font = -1;  // -1: the document's default font
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;
  int colour = 0;
  int uc = 1;          // fallback characters after \uN
  int leftIndent = 0;  // twips
};

struct TFontEntry {
  int charset = ANSI_CHARSET;
  std::string name;
};

class TRtfReader {
 public:
  TRtfReader(QTextDocument& doc, std::string_view rtf) : rtf_(rtf), cursor_(&doc) {}

  void Run() {
    stack_.emplace_back();
    size_t start = 0;
    // Leading whitespace is skipped to see whether the input opens with a brace; if it does,
    // closing that group ends the read and whatever follows is ignored.
    while (start < rtf_.size() && (rtf_[start] == ' ' || rtf_[start] == '\r' ||
                                   rtf_[start] == '\n' || rtf_[start] == '\t'))
      ++start;
    outer_group_ = start < rtf_.size() && rtf_[start] == '{';
    pos_ = start;
    while (pos_ < rtf_.size() && !done_) {
      const char c = rtf_[pos_++];
      switch (c) {
        case '{':
          skip_ = 0;
          openGroup();
          break;
        case '}':
          skip_ = 0;
          closeGroup();
          break;
        case '\\':
          control();
          break;
        // Bare line breaks are not text; only a backslash before one makes a paragraph (see
        // symbol).
        case '\r':
        case '\n':
          break;
        default:
          if (skip_ > 0) {
            --skip_;
          } else {
            byte(static_cast<unsigned char>(c));
          }
      }
    }
    // Writes the text collected since the last control word or brace, also when the input ends
    // inside open groups.
    flush();
  }

 private:
  TGroupState& state() { return stack_.back(); }

  void openGroup() {
    flush();
    // Past kMaxDepth groups are only counted: no state is pushed, and text, words and paragraphs
    // are dropped until the matching closing braces bring overflow_ back to zero.
    if (stack_.size() >= kMaxDepth || overflow_ > 0) {
      ++overflow_;
      return;
    }
    stack_.push_back(stack_.back());
  }

  void closeGroup() {
    flush();
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    // The bottom state is never popped, so an unmatched closing brace leaves formatting at its
    // defaults.
    if (stack_.size() > 1) {
      stack_.pop_back();
      if (stack_.size() == 1 && outer_group_) done_ = true;
    }
  }

  // After a backslash.
  void control() {
    if (pos_ >= rtf_.size()) return;  // a backslash at the very end
    const char k = rtf_[pos_];
    if (isAlpha(k)) {
      const size_t begin = pos_;
      while (pos_ < rtf_.size() && isAlpha(rtf_[pos_])) ++pos_;
      // Letters beyond kMaxWord are consumed, but the word keeps kMaxWord + 1 of them, so it never
      // equals a known word.
      const std::string_view word = rtf_.substr(begin, std::min(pos_ - begin, kMaxWord + 1));
      bool hasParam = false;
      int64_t param = 0;
      bool negative = false;
      if (pos_ < rtf_.size() && rtf_[pos_] == '-' && pos_ + 1 < rtf_.size() &&
          isDigit(rtf_[pos_ + 1])) {
        negative = true;
        ++pos_;
      }
      while (pos_ < rtf_.size() && isDigit(rtf_[pos_])) {
        hasParam = true;
        // Saturates: the digits are still consumed, but \fs99999999999 yields kMaxNumber, which
        // textWord then clamps to 3276.
        param = std::min(kMaxNumber, param * 10 + (rtf_[pos_] - '0'));
        ++pos_;
      }
      // The sign is applied after saturation, so the value always fits an int.
      if (negative) param = -param;
      // One space after a control word is its delimiter, not text.
      if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;  // the delimiter
      if (skip_ > 0) {
        --skip_;
        return;
      }
      controlWord(word, hasParam, static_cast<int>(param));
      return;
    }
    ++pos_;
    if (k == '\'') {
      int value = 0;
      int digits = 0;
      while (digits < 2 && pos_ < rtf_.size() && hexValue(rtf_[pos_]) >= 0) {
        value = value * 16 + hexValue(rtf_[pos_++]);
        ++digits;
      }
      if (skip_ > 0) {
        --skip_;
        return;
      }
      // An escape with fewer than two hex digits yields no byte, yet it still counted as a skipped
      // fallback character.
      if (digits == 2) byte(static_cast<unsigned char>(value));
      return;
    }
    if (skip_ > 0) {
      --skip_;
      return;
    }
    symbol(k);
  }

  void symbol(char k) {
    switch (k) {
      case '\\':
      case '{':
      case '}':
        byte(static_cast<unsigned char>(k));
        break;
      case '*':
        // An optional destination: none of them is read here.
        flush();
        state().dest = TDestination::Skip;
        break;
      case '\r':
      case '\n':
        paragraph();
        break;
      default:  // \~ \_ and the other special characters; \- \| \: and the rest are skipped
        // Control symbols that FindRtfSpecial does not know produce nothing.
        if (const TRtfSpecial* special = FindRtfSpecial(std::string_view(&k, 1))) text(special->ch);
        break;
    }
  }

  void controlWord(std::string_view w, bool hasParam, int param) {
    // Every control word ends the current run, so a run never spans a change of format.
    flush();
    TGroupState& st = state();
    if (overflow_ > 0) return;
    // A toggle without a number or with any non-zero one turns on: \b and \b1 set bold, \b0 clears
    // it.
    const bool on = !hasParam || param != 0;
    if (w == "fonttbl") {
      st.dest = TDestination::FontTable;
    } else if (w == "colortbl") {
      st.dest = TDestination::ColourTable;
      // Components are unset until read; a semicolon turns them into a colour table entry.
      colour_ = {-1, -1, -1};
    } else if (w == "stylesheet" || w == "info" || w == "pict" || w == "object" || w == "fldinst" ||
               w == "header" || w == "footer" || w == "headerl" || w == "headerr" ||
               w == "headerf" || w == "footerl" || w == "footerr" || w == "footerf" ||
               w == "footnote" || w == "listtable" || w == "listoverridetable" || w == "rsidtbl" ||
               w == "xmlnstbl" || w == "generator" || w == "themedata" ||
               w == "colorschememapping" || w == "latentstyles" || w == "datastore" ||
               w == "filetbl" || w == "revtbl") {
      st.dest = TDestination::Skip;
    } else if (st.dest == TDestination::FontTable) {
      // \fN starts a font table entry, created with the ANSI charset; a semicolon sets font_def_
      // to -2, so a \fcharset outside an entry is dropped.
      if (w == "f" && hasParam) {
        font_def_ = param;
        fonts_[param];
      } else if (w == "fcharset" && hasParam && font_def_ >= -1) {
        fonts_[font_def_].charset = param;
      }
    } else if (st.dest == TDestination::ColourTable) {
      // A colour word without a number reads as 0.
      const int v = std::clamp(param, 0, 255);
      if (w == "red") colour_[0] = v;
      if (w == "green") colour_[1] = v;
      if (w == "blue") colour_[2] = v;
    } else if (st.dest == TDestination::Text) {
      textWord(st, w, hasParam, param, on);
    }
  }

  void textWord(TGroupState& st, std::string_view w, bool hasParam, int param, bool on) {
    if (w == "ansi") {
      ansi_page_ = 1252;
    } else if (w == "ansicpg") {
      if (isKnownPage(param)) ansi_page_ = param;
    } else if (w == "deff") {
      if (hasParam) default_font_ = param;
    } else if (w == "f") {
      if (hasParam) st.font = param;
      lead_ = -1;
    } else if (w == "b") {
      st.bold = on;
    } else if (w == "i") {
      st.italic = on;
    } else if (w == "ul") {
      st.underline = on;
    } else if (w == "ulnone") {
      st.underline = false;
    } else if (w == "fs") {
      // A size of zero or below is ignored and the earlier size stays.
      if (hasParam && param > 0) st.halfPoints = std::clamp(param, 2, 3276);
    } else if (w == "cf") {
      if (hasParam) st.colour = param;
    } else if (w == "plain") {
      // Resets the character format to TGroupState's starting values; the left indent belongs to
      // the paragraph and only \pard resets it.
      st.font = -1;
      st.bold = st.italic = st.underline = false;
      st.halfPoints = 24;
      st.colour = 0;
    } else if (w == "pard") {
      st.leftIndent = 0;
    } else if (w == "li") {
      if (hasParam) st.leftIndent = std::clamp(param, 0, 31680);
    } else if (w == "par") {
      paragraph();
    } else if (w == "uc") {
      if (hasParam) st.uc = std::clamp(param, 0, 16);
    } else if (w == "u") {
      if (!hasParam) return;
      const int code = param < 0 ? param + 65536 : param;
      text(code > 0 && code <= 0xFFFF ? static_cast<char16_t>(code) : char16_t(0xFFFD));
      // The next st.uc characters are the fallback for readers without Unicode; Run and control
      // skip them.
      skip_ = st.uc;
    } else if (const TRtfSpecial* special = FindRtfSpecial(w)) {
      text(special->ch);
    }
  }

  // One byte of text in the current destination.
  void byte(unsigned char b) {
    if (overflow_ > 0) return;
    TGroupState& st = state();
    switch (st.dest) {
      case TDestination::Skip:
        return;
      case TDestination::FontTable:
        if (b == ';') {
          font_def_ = -2;
        } else if (font_def_ >= -1) {
          fonts_[font_def_].name.push_back(static_cast<char>(b));
        }
        return;
      case TDestination::ColourTable:
        if (b == ';') {
          // An entry with no component is the default colour (an invalid QColor, which charFormat
          // leaves unset); a partial one reads its missing components as 0.
          colours_.push_back(colour_[0] < 0 && colour_[1] < 0 && colour_[2] < 0
                                 ? QColor()
                                 : QColor(std::max(colour_[0], 0), std::max(colour_[1], 0),
                                          std::max(colour_[2], 0)));
          colour_ = {-1, -1, -1};
        }
        return;
      case TDestination::Text:
        break;
    }
    const int page = codePage(st);
    // The second byte of a double-byte character: both are decoded together in the current page.
    if (lead_ >= 0) {
      const std::string pair{static_cast<char>(lead_), static_cast<char>(b)};
      lead_ = -1;
      for (char16_t c : CodePageToWide(static_cast<uint16_t>(page), pair)) text(c);
      return;
    }
    if (b == 0) return;  // NUL is no text
    if (b < 0x80) {
      text(b);
      return;
    }
    const char16_t c = CodePageByteToChar(static_cast<uint16_t>(page), b);
    // On a double-byte page, a byte that single-byte decoding cannot map is held as a lead byte
    // until the next byte arrives.
    if (c == 0xFFFD && IsDoubleBytePage(static_cast<uint16_t>(page))) {
      lead_ = b;  // the first byte of a pair
      return;
    }
    text(c);
  }

  int codePage(const TGroupState& st) const {
    const auto it = fonts_.find(st.font < 0 ? default_font_ : st.font);
    return CharsetCodePage(it == fonts_.end() ? ANSI_CHARSET : it->second.charset, ansi_page_);
  }

  void text(char16_t c) {
    if (overflow_ > 0 || state().dest != TDestination::Text) return;
    // A lead byte still waiting when other text arrives cannot be completed and becomes U+FFFD
    // ahead of that text.
    if (lead_ >= 0) {
      lead_ = -1;
      run_.push_back(0xFFFD);
    }
    run_.push_back(c);
  }

  void paragraph() {
    if (overflow_ > 0 || state().dest != TDestination::Text) return;
    flush();
    // The block format is set before the block is inserted, so it applies to the paragraph that
    // the break ends.
    cursor_.setBlockFormat(blockFormat());
    cursor_.insertBlock();
  }

  QTextBlockFormat blockFormat() {
    QTextBlockFormat f;
    f.setLeftMargin(state().leftIndent / kTwipsPerPixel);
    return f;
  }

  QTextCharFormat charFormat() {
    const TGroupState& st = state();
    QTextCharFormat f;
    f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(st.italic);
    f.setFontUnderline(st.underline);
    // RTF sizes are in half points: the default 24 gives 12 points.
    f.setFontPointSize(st.halfPoints / 2.0);
    // \cfN indexes the colour table; an index out of range or a default entry keeps the document's
    // colour.
    if (st.colour >= 0 && static_cast<size_t>(st.colour) < colours_.size() &&
        colours_[static_cast<size_t>(st.colour)].isValid())
      f.setForeground(colours_[static_cast<size_t>(st.colour)]);
    const auto it = fonts_.find(st.font < 0 ? default_font_ : st.font);
    if (it != fonts_.end() && !it->second.name.empty()) {
      // Font names are decoded as code page 1252 whatever their charset, and trimmed of
      // surrounding blanks.
      const std::u16string name = CodePageToWide(1252, it->second.name);
      f.setFontFamilies(QStringList{QString::fromStdU16String(name).trimmed()});
    }
    return f;
  }

  void flush() {
    // A lead byte pending at a run boundary cannot be completed, so it is written as U+FFFD.
    if (lead_ >= 0) {
      lead_ = -1;
      if (state().dest == TDestination::Text && overflow_ == 0) run_.push_back(0xFFFD);
    }
    if (run_.empty()) return;
    cursor_.setBlockFormat(blockFormat());
    // One insertion per run, in the format of the state at flush time.
    cursor_.insertText(QString::fromStdU16String(run_), charFormat());
    run_.clear();
  }

  std::string_view rtf_;
  size_t pos_ = 0;
  QTextCursor cursor_;
  std::vector<TGroupState> stack_;
  // Number of open groups past kMaxDepth; while it is non-zero, nothing is read.
  size_t overflow_ = 0;
  bool outer_group_ = false;
  bool done_ = false;
  int skip_ = 0;
  // A held lead byte of a double-byte page; -1 for none.
  int lead_ = -1;
  int ansi_page_ = 1252;
  int default_font_ = 0;
  std::map<int, TFontEntry> fonts_;
  int font_def_ = -2;  // the font table entry being read; -2: none
  std::vector<QColor> colours_;
  std::array<int, 3> colour_{-1, -1, -1};
  std::u16string run_;
};

}  // namespace

// Charsets not listed, ANSI included, use the document's \ansicpg when it is accepted, else 1252.
int CharsetCodePage(int charset, int ansiCodePage) {
  switch (charset) {
    case SHIFTJIS_CHARSET:
      return 932;
    case HANGEUL_CHARSET:
      return 949;
    case GB2312_CHARSET:
      return 936;
    case CHINESEBIG5_CHARSET:
      return 950;
    case GREEK_CHARSET:
      return 1253;
    case TURKISH_CHARSET:
      return 1254;
    case 163:  // Vietnamese
      return 1258;
    case HEBREW_CHARSET:
      return 1255;
    case ARABIC_CHARSET:
      return 1256;
    case BALTIC_CHARSET:
      return 1257;
    case RUSSIAN_CHARSET:
      return 1251;
    case THAI_CHARSET:
      return 874;
    case EASTEUROPE_CHARSET:
      return 1250;
    default:
      return isKnownPage(ansiCodePage) ? ansiCodePage : 1252;
  }
}

void LoadRtf(QTextDocument& doc, std::string_view rtf) {
  const bool undo = doc.isUndoRedoEnabled();
  // Undo is off while loading, so neither the clear nor the inserts become undo steps; the earlier
  // setting comes back at the end.
  doc.setUndoRedoEnabled(false);
  doc.clear();
  {
    TRtfReader reader(doc, rtf);
    QTextCursor batch(&doc);
    // A cursor of its own brackets the whole read, so every insert is one edit block of the
    // document.
    batch.beginEditBlock();
    reader.Run();
    batch.endEditBlock();
  }
  doc.setUndoRedoEnabled(undo);
}
