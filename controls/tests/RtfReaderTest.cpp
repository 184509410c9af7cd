// The RTF reader against the documents of the entry renderer, hand-written
// RTF of the control words it reads, malformed input and generated input.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <random>
#include <string>
#include <vector>

#include "controls/RtfReader.h"
#include "source/EntryFormat.h"
#include "source/RtfBytes.h"

namespace {

// The body font; the reader's run sizes are checked against its 10 points.
TRenderFont BodyFont() { return {"Arial", 10}; }
// The title font, 12 points, which sets the expected title size.
TRenderFont TitleFont() { return {"Times New Roman", 12}; }

// One run of text of one format, with the left margin of its paragraph.
struct TRun {
  // The fragment's text: one maximal stretch of a single character format.
  QString text;
  bool bold = false;
  bool italic = false;
  // Taken from the foreground brush of the character format.
  QColor colour;
  // The character format's point size, in points.
  double size = 0;
  // The paragraph's left margin, repeated in every run of that paragraph.
  double indent = 0;
  QStringList families;
};

// Walks every block, and every fragment within it, in document order. A new run starts wherever
// the character format changes, so runs can be found by their exact text.
std::vector<TRun> Runs(const QTextDocument& doc) {
  std::vector<TRun> runs;
  for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat cf = f.charFormat();
      runs.push_back(TRun{f.text(), cf.fontWeight() == QFont::Bold, cf.fontItalic(),
                          cf.foreground().color(), cf.fontPointSize(), b.blockFormat().leftMargin(),
                          cf.fontFamilies().toStringList()});
    }
  }
  return runs;
}

// Loads the RTF into a fresh document. Paragraph separators become "\n", so in the expectations
// "\n" stands for \par and U+2028 for \line.
QString Text(std::string_view rtf) {
  QTextDocument doc;
  LoadRtf(doc, rtf);
  // The raw text keeps no-break spaces and line separators.
  return doc.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// Returns the first run whose text matches exactly. On a miss it records a failure and returns
// null, so callers assert all their runs before dereferencing any.
const TRun* Find(const std::vector<TRun>& runs, const QString& text) {
  for (const TRun& r : runs)
    if (r.text == text) return &r;
  ADD_FAILURE() << "no run \"" << text.toStdString() << "\"";
  return nullptr;
}

TEST(RtfReader, EntryTitleAndBodyRuns) {
  QTextDocument doc;
  // A gram label, then text: the text starts a new paragraph.
  LoadRtf(doc, RenderEntry(u"Apple", TitleFont(),
                           u"\x06n\x06"
                           u"a small animal",
                           BodyFont()));
  // The gram run is "n " with a trailing space, and it sits in a paragraph of its own between the
  // title and the text.
  EXPECT_EQ(doc.toPlainText(), "Apple\nn \na small animal");
  const std::vector<TRun> runs = Runs(doc);
  const TRun* title = Find(runs, "Apple");
  const TRun* gram = Find(runs, "n ");
  const TRun* text = Find(runs, "a small animal");
  ASSERT_TRUE(title && gram && text);
  EXPECT_TRUE(title->bold);
  EXPECT_FALSE(title->italic);
  EXPECT_EQ(title->size, 12);
  EXPECT_EQ(title->colour, QColor(0, 0, 0));
  // The margin is 60 twips, read back in pixels through kTwipsPerPixel.
  EXPECT_EQ(title->indent, 60 / kTwipsPerPixel);
  EXPECT_FALSE(gram->bold);
  EXPECT_TRUE(gram->italic);
  EXPECT_EQ(gram->colour, QColor(0, 0, 128));
  EXPECT_EQ(gram->size, 10);
  // The gram label keeps the body's font family.
  EXPECT_EQ(gram->families, QStringList{"Arial"});
  EXPECT_FALSE(text->italic);
  EXPECT_EQ(text->colour, QColor(0, 0, 0));
  EXPECT_EQ(text->indent, 60 / kTwipsPerPixel);
}

TEST(RtfReader, SenseNumbersSamplesAndReferences) {
  QTextDocument doc;
  // rom II, dot 1., text, then a sample (indented paragraph) and a reference.
  LoadRtf(doc,
          RenderEntry(u"", TitleFont(),
                      u"\x01\x02\x01\x02\x01\x02word\x0bsome sample\x0b\x09see\x09", BodyFont()));
  // An empty title gives no title paragraph, so the text starts with the sense number.
  EXPECT_EQ(doc.toPlainText(), "II\n1.\nword\nsome sample\nsee");
  const std::vector<TRun> runs = Runs(doc);
  const TRun* rom = Find(runs, "II");
  const TRun* dot = Find(runs, "1.");
  const TRun* sample = Find(runs, "some sample");
  const TRun* ref = Find(runs, "see");
  ASSERT_TRUE(rom && dot && sample && ref);
  EXPECT_TRUE(rom->bold);
  EXPECT_TRUE(dot->bold);
  EXPECT_EQ(sample->colour, QColor(128, 128, 128));
  // A sample is indented deeper (160 twips) than the rest of the entry (60).
  EXPECT_EQ(sample->indent, 160 / kTwipsPerPixel);
  EXPECT_FALSE(sample->bold);
  EXPECT_EQ(ref->colour, QColor(0, 0, 255));
  EXPECT_EQ(ref->indent, 60 / kTwipsPerPixel);
}

// Text in many character sets goes through \'xx in fonts of their own
// character set and reads back whole.
TEST(RtfReader, CharacterSetsReadBack) {
  // Each body is rendered under the title "T " + body and must read back as title, newline, body.
  // The last case checks that the characters RTF itself uses come back unescaped.
  const std::u16string cases[] = {
      u"caf\u00e9 na\u00efve \u00fc\u00df",  // 1252
      u"\u043a\u043e\u0442 \u0401\u0436",    // 1251
      u"\u03b1\u03b2\u03b3 \u03a9",          // 1253
      u"\u0142\u00f3d\u017a \u0148",         // 1250
      u"\u011f\u0131\u015f",                 // 1254
      u"\u05e9\u05dc\u05d5\u05dd",           // 1255
      u"\u0645\u0631\u062d\u0628\u0627",     // 1256
      u"\u0101\u012b\u016b",                 // 1257
      u"\uff71\uff72",                       // 932, single bytes
      u"mixed \u043a\u043e\u0442 and caf\u00e9 \u03a9",
      u"braces {x} and back\\slash",
  };
  for (const std::u16string& body : cases) {
    const std::u16string title = u"T " + body;
    EXPECT_EQ(Text(RenderEntry(title, TitleFont(), body, BodyFont())).toStdU16String(),
              title + u"\n" + body)
        << QString::fromStdU16String(body).toStdString();
  }
}

TEST(RtfReader, PhoneticAndSourceView) {
  QTextDocument doc;
  LoadRtf(doc, RenderEntry(u"", TitleFont(), u"\x0cSIp\x0c", BodyFont()));
  EXPECT_EQ(doc.toPlainText(), u"[\u0283\u026ap]");
  const std::vector<TRun> runs = Runs(doc);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].size, 11);  // one point above the body

  // The flag picks long tag names ("gram") or short ones ("g") around the same marked text.
  EXPECT_EQ(Text(ShowSource(u"\x06n\x06", BodyFont(), true)), "<gram>n</gram>");
  EXPECT_EQ(Text(ShowSource(u"\x06n\x06", BodyFont(), false)), "<g>n</g>");
  // A line break inside text: backslash n, then a new paragraph.
  EXPECT_EQ(Text(ShowSource(u"one\rtwo", BodyFont(), true)), "one\\n\ntwo");
}

struct TTextCase {
  const char* name;
  std::string rtf;
  std::u16string text;
};

TEST(RtfReader, ControlWordsAndSymbols) {
  const TTextCase cases[] = {
      {"quotes", R"({\rtf1 \lquote a\rquote  \ldblquote b\rdblquote})",
       u"\u2018a\u2019 \u201cb\u201d"},
      {"dashes and bullet", R"({\rtf1 a\endash b\emdash c\bullet d})", u"a\u2013b\u2014c\u2022d"},
      {"escaped", R"({\rtf1 \\ \{ \} a\~b})", u"\\ { } a\u00a0b"},
      {"spaces and hyphen", R"({\rtf1 a\emspace b\enspace c\_d})", u"a\u2003b\u2002c\u2011d"},
      {"unicode with fallback", R"({\rtf1 \u1082?\u1086?x})", u"\u043a\u043ex"},
      {"negative unicode", R"({\rtf1 \u-3937?})", u"\uf09f"},
      {"no fallback", R"({\rtf1\uc0 \u1082 x})", u"\u043ax"},
      {"two fallback bytes", R"({\rtf1\uc2 \u1082\'e0\'e1x})", u"\u043ax"},
      {"fallback ends at a group", R"({\rtf1\uc3 {\u1082}ab})", u"\u043aab"},
      {"unknown words", R"({\rtf1 \foo12 a\barbaz-3 b\zz c})", u"abc"},
      {"optional destination", R"({\rtf1 a{\*\unknown hidden {text}}b})", u"ab"},
      {"skipped destinations", R"({\rtf1 {\info {\title x}}{\stylesheet{s;}}a})", u"a"},
      {"byte in ansicpg", R"({\rtf1\ansi\ansicpg1251 \'ea})", u"\u043a"},
      {"font charset", R"({\rtf1{\fonttbl{\f0 a;}{\f3\fcharset161 G;}}\f3\'e1\f0\'e1})",
       u"\u03b1\u00e1"},
      {"double-byte pair", R"({\rtf1{\fonttbl{\f2\fcharset128 J;}}\f2\'82\'a0})", u"\u3042"},
      {"raw high byte", "{\\rtf1{\\fonttbl{\\f1\\fcharset204 R;}}\\f1 \xea}", u"\u043a"},
      {"paragraphs and tab", R"({\rtf1 a\par b\line c\tab d})", u"a\nb\u2028c\td"},
      {"text after the outer group", R"({\rtf1 a}b)", u"a"},
      {"no outer group", R"(a}b\par c)", u"ab\nc"},
      {"font names escaped", R"({\rtf1{\fonttbl{\f1 A\;B\{;}}\f1 x})", u"x"},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(Text(c.rtf).toStdU16String(), c.text) << c.name;
  }
}

// The renderer writes the special characters with the same table the
// reader reads them with: every byte it writes as a word comes back as the
// character of that word.
TEST(RtfReader, ReadsTheSpecialCharactersTheRendererWrites) {
  // Entries whose byte is 0 are skipped. Each other byte is written by BytesToRtf between "a" and
  // "b" and must read back as that entry's character.
  for (const TRtfSpecial& s : kRtfSpecials) {
    if (s.byte == 0) continue;
    const std::string written = BytesToRtf(std::string{'a', static_cast<char>(s.byte), 'b'});
    const std::u16string read{u'a', s.ch, u'b'};
    // The entry's control word names the failing case.
    EXPECT_EQ(Text("{\\rtf1 " + written + "}").toStdU16String(), read) << s.word;
  }
}

// Each case must return the text read up to where the input breaks. "hex without digits" keeps
// "zz" as text. Unreadable code points and lone lead bytes become U+FFFD. In "huge uc", "abc" is
// all taken as fallback and skipped. The NUL case gives an explicit length of 11, since a C string
// would end at the NUL.
TEST(RtfReader, MalformedInputIsReadAsFarAsItGoes) {
  const TTextCase cases[] = {
      {"empty", "", u""},
      {"open group", "{\\rtf1 abc", u"abc"},
      {"many closing braces", "}}}abc}}", u"abc"},
      {"backslash at the end", "{\\rtf1 ab\\", u"ab"},
      {"truncated hex", "{\\rtf1 ab\\'4", u"ab"},
      {"hex without digits", "{\\rtf1 \\'zz}", u"zz"},
      {"huge unicode", "{\\rtf1 \\u99999999999999999999 x}", u"\ufffd"},
      {"unicode at the end", "{\\rtf1 \\u1082", u"\u043a"},
      {"huge size and colour", "{\\rtf1 \\fs99999999999\\cf99999999999\\li-999999999 a}", u"a"},
      {"huge uc", "{\\rtf1 \\uc99999999 \\u1082 abc}", u"\u043a"},
      {"bad colour table", "{\\rtf1{\\colortbl;\\red999\\green-5\\blue;;}\\cf2 a\\cf-1 b}", u"ab"},
      {"font table cut", "{\\rtf1{\\fonttbl{\\f1\\fcharset", u""},
      {"lone lead byte", "{\\rtf1{\\fonttbl{\\f2\\fcharset128 J;}}\\f2\\'82}", u"\ufffd"},
      {"lead byte then word", "{\\rtf1{\\fonttbl{\\f2\\fcharset128 J;}}\\f2\\'82\\b x}",
       u"\ufffdx"},
      {"long control word", "{\\rtf1 \\" + std::string(5000, 'a') + "1 x}", u"x"},
      {"nul bytes", std::string("{\\rtf1 a\0b}", 11), u"ab"},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(Text(c.rtf).toStdU16String(), c.text) << c.name;
  }
}

// 100000 groups are opened and closed around "x". The text before and after the nesting must
// survive; the "x" itself is not checked.
TEST(RtfReader, DeepNestingStaysBounded) {
  const std::string deep =
      "{\\rtf1 a" + std::string(100000, '{') + "x" + std::string(100000, '}') + "b}";
  const QString text = Text(deep);
  EXPECT_TRUE(text.startsWith("a"));
  EXPECT_TRUE(text.endsWith("b"));
  // Only opening braces, never closed, yield no text.
  EXPECT_EQ(Text(std::string(100000, '{')), "");
}

// Every prefix of real documents, and random token soup, loads without a
// fault (the sanitizer build checks the reads).
TEST(RtfReader, GeneratedInputNeverFaults) {
  // Two real documents, one from each writer, using most of the markers between them.
  const std::string docs[] = {
      RenderEntry(u"caf\u00e9", TitleFont(),
                  u"\x01\x02\x01\x06n\x06\u043a\u043e\u0442\x0bsample \x0cSIp\x0c\x0b", BodyFont()),
      ShowSource(u"\x03\x01\x03word\x09ref\x09, x\ry", BodyFont(), true),
  };
  for (const std::string& d : docs) {
    // Every prefix, from empty to the whole document, is loaded; only returning is checked.
    for (size_t n = 0; n <= d.size(); ++n) Text(std::string_view(d).substr(0, n));
  }
  const char* const tokens[] = {
      "{",    "}",          "\\",  "\\'",  "\\'e",      "\\'ea",         "\\u",        "-",
      "1082", "\\uc",       "\\f", "\\fs", "\\cf",      "\\par",         "\\*",        " ",
      ";",    "\\b0",       "a",   "\xea", "\\fonttbl", "\\fcharset128", "\\colortbl", "\\red",
      "\\li", "99999999999"};
  // A fixed seed gives the same 3000 strings every run, each the "{\rtf1" header plus 0 to 60
  // random tokens.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int i = 0; i < 3000; ++i) {
    std::string s = "{\\rtf1";
    for (int k = length(random); k > 0; --k) s += tokens[pick(random)];
    Text(s);
  }
}

}  // namespace
