// The formatted view and the source view of entries, and the phonetic symbols.
#include <gtest/gtest.h>

#include <cstring>

#include "dictionary/BodyCodec.h"
#include "source/CharStream.h"
#include "source/EntryFormat.h"
#include "source/Phonetic.h"
#include "source/tests/RtfText.h"
#include "source/tests/TestUtil.h"

namespace {

// Sizes are in points and appear in RTF as half points: 10 gives \fs20 and 12 gives \fs24.
const TRenderFont kArial{"Arial", 10};
const TRenderFont kTitleFont{"Times New Roman", 12};

// Every rendered document carries this colour table; the \cfN words of the elements index into it.
const char* const kColourTable =
    "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue0;\\red0\\green0\\blue0;"
    "\\red0\\green0\\blue0;\\red0\\green0\\blue0;\\red0\\green0\\blue128;"
    "\\red0\\green0\\blue128;\\red0\\green0\\blue128;\\red0\\green0\\blue128;"
    "\\red0\\green0\\blue255;\\red0\\green0\\blue0;\\red128\\green128\\blue128;"
    "\\red0\\green0\\blue0;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}";

// Wraps the expected paragraphs in the document head. Font 0 is the default and font 1 is Arial;
// font entries from 2 on are passed in, in the order the renderer first needs their character set.
std::string Document(const std::string& fonts, const std::string& paragraphs) {
  return "{\\rtf1\\ansi\\deff0\\deftab720\r\n{\\fonttbl{\\f0\\fnil default;}"
         "{\\f1\\fnil\\fcharset1 Arial;}" +
         fonts + "}\r\n" + kColourTable + "\r\n\\deflang1033 " + paragraphs + "}";
}

// The body paragraph of the formatted view.
std::string BodyPara(const std::string& body) {
  // The head of the body paragraph: \li60 is the left indent in twips, and \cf12\f1\fs20 set the
  // body's colour, font and size.
  return "\\pard\\li60\\plain\\cf12\\f1\\fs20 " + body;
}

// Renders with an empty title, so only the body paragraph follows the tables.
std::string Formatted(const std::u16string& body) {
  return RenderEntry(u"", kTitleFont, body, kArial);
}

// P0 starts a paragraph at the body's indent; P1 starts one at the wider indent used for the \x0b
// element.
const std::string P0 = "\\par\\pard\\li60 ";
const std::string P1 = "\\par\\pard\\li160 ";

// With neither a title nor a body, only the head and the tables are written, with no empty
// paragraph.
TEST(EntryRendering, EmptyEntryHasOnlyTheTables) { EXPECT_EQ(Formatted(u""), Document("", "")); }

TEST(EntryRendering, TitleParagraph) {
  // The title is bold at the title font's size, in its own paragraph ended by \par.
  EXPECT_EQ(RenderEntry(u"Apple", kTitleFont, u"", kArial),
            Document("", "\\pard\\li60\\plain\\cf0\\fs24\\b {\\f1 Apple}\\par"));
  // A character set first met in the title takes the title's face name.
  EXPECT_EQ(RenderEntry(u"caf\u00e9", kTitleFont, u"\u00e9", kArial),
            Document("{\\f2\\fnil\\fcharset0 Times New Roman;}",
                     "\\pard\\li60\\plain\\cf0\\fs24\\b {\\f1 caf\\f2 \\'e9}\\par" +
                         BodyPara("{\\f2 \\'e9}")));
}

// fonts holds the font table entries the body adds after font 1; it is empty when Arial's
// character set is enough.
struct TRenderCase {
  std::u16string body;
  std::string paragraph;  // the body paragraph after its head
  std::string fonts = "";
};

TEST(EntryRendering, BodyLayout) {
  const TRenderCase cases[] = {
      {u"\x06n\x06"
       u"a small animal",
       "{\\cf6\\i {\\f1 n} }" + P0 + "{\\f1 a small animal}"},
      {{1, 2, 1, 2, 1, 2}, "{\\cf1\\b II}" + P0 + "{\\cf2\\b 1.}"},
      {u"\x03\x01\x03word", "{\\cf3 1)} {\\f1 word}"},
      {u"\x09x\x09, y", "{\\cf9 {\\f1 x}}{\\f1 , y}"},
      {u"\x09x\x09y", "{\\cf9 {\\f1 x}} {\\f1 y}"},
      {u"a (\x05m\x05)", "{\\f1 a (}{\\cf5\\i {\\f1 m} }{\\f1 )}"},
      {u"a\x05m\x05", "{\\f1 a} {\\cf5\\i {\\f1 m} }"},
      {{1, 255, 1}, "{\\cf1\\b R255}"},
      {{1, 19, 1}, "{\\cf1\\b IXX}"},
      {{1, 0, 1}, "{\\cf1\\b R0}"},
      {{2, 300, 2}, "{\\cf2\\b 300.}"},
      {u"\x04"
       u"a\x04\x04"
       u"b\x04",
       "{\\cf4 {\\f1 a})} {\\cf4 {\\f1 b})}"},
      {u"\x06n\x06\x06pl\x06", "{\\cf6\\i {\\f1 n} } {\\cf6\\i {\\f1 pl} }"},
      {u"\x02\x01\x02\x06n\x06", "{\\cf2\\b 1.} {\\cf6\\i {\\f1 n} }"},
      {u"a\x0b"
       u"b\x0b"
       u"c",
       "{\\f1 a}" + P1 + "{\\cf11 {\\f1 b}}" + P0 + "{\\f1 c}"},
      {u"\x0b"
       u"a\x06n\x06, b (\x05m\x05\x0b",
       "{\\cf11 {\\f1 a} {\\cf6\\i {\\f1 n} }{\\f1 , b (}{\\cf5\\i {\\f1 m} }}"},
      {u"a\rb", "{\\f1 a\\par b}"},
      {u"\u4e00", "{\\f1 ?}"},
      {u"{\\}", "{\\f1 \\{\\\\\\}}"},
      {u"\u0436", "{\\f2 \\'e6}", "{\\f2\\fnil\\fcharset204 Arial;}"},
      {u"\x0c"
       u"bUk\x0c",
       "{\\f2 \\fs22\\cf13 [b\\u650?k]}", "{\\f2\\fnil\\fcharset0 DejaVu Sans;}"},
  };
  for (const TRenderCase& c : cases) {
    // The renderer's output must equal the whole document built around the expected body
    // paragraph.
    EXPECT_EQ(Formatted(c.body), Document(c.fonts, BodyPara(c.paragraph))) << WideToUtf8(c.body);
  }
}

// These codes have no renderer in their place, so rendering raises a plain Exception naming the
// code: 14 and 31 anywhere, and a code-1 or code-3 item inside the \x0b element. An EParser counts
// as a failure.
TEST(EntryRendering, MarkersWithoutRendererRaise) {
  const std::pair<std::u16string, int> cases[] = {
      {u"\x0b\x01\x02\x01\x0b", 1},
      {u"\x0b\x03\x02\x03\x0b", 3},
      {u"a\x0e"
       u"b",
       14},
      {u"\x1f", 31},
      {u"\x0b"
       u"a\x1f\x0b",
       31},
  };
  for (const auto& [body, code] : cases) {
    try {
      Formatted(body);
      ADD_FAILURE() << "no error for " << code;
    } catch (const EParser&) {
      ADD_FAILURE() << "a parse error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), Format("Unexpected lexeme: %d", code));
    }
  }
}

// A body cut off inside an element renders what was read and closes the group as if the element
// ended there: a lone code 1 gives an empty number and a lone code 2 gives only the dot.
TEST(EntryRendering, BodyEndingInsideAnElementRendersWhatIsThere) {
  const TRenderCase cases[] = {
      {{1}, "{\\cf1\\b }"},
      {{2}, "{\\cf2\\b .}"},
      {{1, 5}, "{\\cf1\\b V}"},
      {u"\x04"
       u"a",
       "{\\cf4 {\\f1 a})}"},
      {u"\x06n", "{\\cf6\\i {\\f1 n} }"},
      {u"\x0b"
       u"a",
       "{\\cf11 {\\f1 a}}"},
      {u"\x0b\x06n", "{\\cf11 {\\cf6\\i {\\f1 n} }}"},
      {u"\x0c"
       u"b",
       "{\\f2 \\fs22\\cf13 [b]}", "{\\f2\\fnil\\fcharset0 DejaVu Sans;}"},
  };
  for (const TRenderCase& c : cases) {
    EXPECT_EQ(Formatted(c.body), Document(c.fonts, BodyPara(c.paragraph))) << WideToUtf8(c.body);
  }
}

// A line break alone or at either end of each element that holds text,
// followed by each numbered item: the parser, the codec and the renderer
// agree on the body (or the parser refuses the source with its position).
TEST(EntryRendering, LineBreaksAtTheEdgesOfElementsBeforeNumberedItems) {
  // Each text element with its body marker and, for the two elements that refuse some contents,
  // the parser's message.
  struct TElement {
    const char* tag;      // short spelling, without brackets
    std::u16string open;  // the element's marker in the body (none for titlelang)
    const char* refusal;  // the parser's message for a line break (or for a letter of two)
  };
  const TElement elements[] = {
      {"tl", u"", nullptr},
      {"gn", u"\x05", nullptr},
      {"g", u"\x06", nullptr},
      {"sg", u"\x07", nullptr},
      {"s", u"\x08", nullptr},
      {"r", u"\x09", nullptr},
      {"sm", u"\x0b", nullptr},
      {"p", u"\x0c", "Line break not available here."},
      {"l", u"\x04", "Only one char available here."},
  };
  // The source of the content, the characters the parser reads in it (CR LF
  // is one), and its text in the body: the escape \n is a line break, a typed
  // one is a blank that trimming removes.
  struct TContent {
    const char* source;
    size_t length;
    std::u16string text;
  };
  // For <l>, only a typed CR LF alone is short enough to be accepted, and it leaves the letter
  // empty, since trimming removes the blank.
  const TContent contents[] = {
      {"\\n", 2, u"\r"}, {"\\nx", 3, u"\rx"}, {"x\\n", 3, u"x\r"},
      {"\r\n", 1, u""},  {"\r\nx", 2, u"x"},  {"x\r\n", 2, u"x"},
  };
  struct TNumbered {
    const char* source;
    std::u16string body;
    std::string rendered;
  };
  // The numbered items that follow the element. Each must keep its body value and its rendered
  // form when a line break sits just before it.
  const TNumbered numbered[] = {
      {"<rm>II</rm>", {1, 2, 1}, "{\\cf1\\b II}"},
      {"<d>$F</d>", {2, 15, 2}, "{\\cf2\\b 15.}"},
      {"<b>15</b>", {3, 15, 3}, "{\\cf3 15)}"},
      {"<l>y</l>", u"\x04y\x04", "{\\cf4 {\\f1 y})}"},
  };
  for (const TElement& e : elements) {
    for (const auto& [content, length, text] : contents) {
      for (const TNumbered& n : numbered) {
        // The trailing " z" puts text after the item; its blank is dropped, as the expected body
        // shows.
        const std::string source =
            std::string("<") + e.tag + ">" + content + "</" + e.tag + ">" + n.source + " z";
        SCOPED_TRACE(source);
        const std::u16string typed = U(source.c_str());
        const bool breaks = text.find(u'\r') != std::u16string::npos;
        // A letter holds one character of the source.
        const bool refused = e.refusal && (e.open == u"\x04" ? length > 1 : breaks);
        // A refused content fails at its first character: the column is the tag's length plus its
        // two brackets, 3 for <p> or <l>.
        if (refused) {
          EParser error = CatchParser([&] { ParseBody(typed); });
          EXPECT_EQ(Bare(error), e.refusal);
          EXPECT_EQ(error.StartRow, 0);
          EXPECT_EQ(error.StartCol, int32_t(std::strlen(e.tag) + 2));
          continue;
        }
        const std::u16string body = ParseBody(typed);
        // The body is the element's marker around its text, then the item, then z; <tl> has no
        // marker, so only its text remains.
        EXPECT_EQ(body, e.open + text + e.open + n.body + u"z");
        // Storing the body with languages 1033/1049 and reading it back must give the same body,
        // so a CR at an element edge survives the stored form.
        EXPECT_NO_THROW(EXPECT_EQ(StoredToWide(1033, 1049, WideToStored(1033, 1049, body)), body));
        std::string formatted;
        EXPECT_NO_THROW(formatted = Formatted(body));
        EXPECT_NE(formatted.find(n.rendered), std::string::npos) << formatted;
        // Both tag spellings of the source view, taken from RTF back to plain text, must parse to
        // the same body.
        for (bool full : {true, false}) {
          EXPECT_NO_THROW(EXPECT_EQ(ParseBody(RtfToText(ShowSource(body, kArial, full))), body));
        }
      }
    }
  }
}

// The source view's paragraph head: no indent, with the body's colour, font and size.
std::string SourcePara(const std::string& body) { return "\\pard\\plain\\cf12\\f1\\fs20 " + body; }

// full picks long tag names (<gram>) over short ones (<g>). Each numbered item after the first
// starts a new paragraph. A CR in text shows as \n, with its backslash escaped for RTF, then a
// paragraph break. Phonetic text shows symbols, not keyboard codes.
TEST(SourceView, FullAndShortTags) {
  EXPECT_EQ(ShowSource(u"\x06n\x06", kArial, true),
            Document("", SourcePara("<gram>{\\f1 n}</gram>")));
  EXPECT_EQ(ShowSource(u"\x06n\x06", kArial, false), Document("", SourcePara("<g>{\\f1 n}</g>")));
  EXPECT_EQ(ShowSource({1, 4, 1, 2, 3, 2}, kArial, false),
            Document("", SourcePara("<rm>IV</rm>\\par\\pard <d>3</d>")));
  // A line break in text: \n, then a new paragraph whose control word ends
  // with a blank.
  EXPECT_EQ(ShowSource(u"a\rb", kArial, true), Document("", SourcePara("{\\f1 a\\\\n\\par b}")));
  EXPECT_EQ(ShowSource(u"\x0c"
                       u"bU\x0c",
                       kArial, true),
            Document("{\\f2\\fnil\\fcharset0 DejaVu Sans;}",
                     SourcePara("<phonetic>{\\f2 \\fs22 b\\u650?}</phonetic>")));
}

// Bodies that come back whole from their source view.
TEST(SourceView, ShownSourceParsesBackToTheBody) {
  // The cases cover blanks at text edges and in runs, '\\', '<' and '>' in plain and phonetic
  // text, CR runs with a blank among them, CRs around elements, an element holding only a blank,
  // and a letter holding '>'. All must survive the view's escaping and the parser's trimming and
  // folding.
  const std::u16string bodies[] = {
      u"\x06n\x06"
      u"a small animal",
      {1, 2, 1, 2, 1, 2, 3, 7, 3},
      {1, 0, 1, 1, 19, 1, 1, 255, 1, 2, 255, 2, 3, 0, 3},
      u"\x04\x04\x04"
      u"a\x04 text",
      u"\x05m\x05\x07pl\x07\x08"
      u"bot.\x08\x09see also\x09, then",
      u"word (\x05m\x05) end",
      u"a\x0b"
      u"b \x06n\x06, c (\x05m\x05\x09r\x09\x04x\x04\x0b"
      u"c",
      u"\x0c"
      u"'eIbl \\<>_ \x0c",
      u"\x0c  two  \x0c",
      u"back\\slash <not a tag> a>b",
      u" lead  double   triple trail ",
      u"line\rnext\r\r \rafter",
      u"\r\x06n\x06\r",
      u"\u0441\u043e\u0431\u0430\u043a\u0430 \x06\u0441\u0443\u0449\x06 caf\u00e9 \u2014 x",
      u"\x0b \x0b",
      u"a \x04>\x04 b>c",
  };
  for (const std::u16string& body : bodies) {
    for (bool full : {true, false}) {
      const std::u16string shown = RtfToText(ShowSource(body, kArial, full));
      std::u16string parsed;
      try {
        // A parse failure is reported with the shown text, and the other spelling is still tried.
        parsed = ParseBody(shown);
      } catch (const Exception& e) {
        ADD_FAILURE() << e.Message() << " in " << WideToUtf8(shown);
        continue;
      }
      EXPECT_EQ(parsed, body) << WideToUtf8(shown);
    }
  }
}

TEST(Phonetic, KeyboardCodesDrawIpaAndReadBack) {
  const std::pair<std::u16string_view, std::u16string_view> symbols[] = {
      {u"I", u"\u026a"},
      {u"P", u"\u0252"},
      {u"U", u"\u028a"},
      {u"x", u"\u00e6"},
      {u"e", u"e"},
      {u"A", u"\u0251"},
      {u"q", u"\u0259"},
      {u"J", u"\u028c"},
      {u"L", u"\u025c"},
      {u"H", u"\u02d0"},
      {u"R", u"\u0254"},
      {u"K", u"\u02c8"},
      {u"eI", u"e\u026a"},
      {u"OI", u"\u0254\u026a"},
      {u"qU", u"\u0259\u028a"},
      {u"T", u"\u03b8"},
      {u"S", u"\u0283"},
      {u"j", u"j"},
      {u"C", u"\u02a7"},
      {u"D", u"\u00f0"},
      {u"Z", u"\u0292"},
      {u"N", u"\u014b"},
      {u"G", u"\u02a4"},
  };
  // Codes of two letters map to the pair of their symbols, for example OI to ɔ followed by ɪ.
  for (const auto& [code, ipa] : symbols) EXPECT_EQ(PhoneticSymbols(code), ipa);
  ASSERT_EQ(PhoneticButtonCodes.size(), 44u);
  for (std::u16string_view code : PhoneticButtonCodes) {
    const std::u16string back = PhoneticFromText(PhoneticSymbols(code));
    // Every button code reads back from its symbols to itself, except R, whose symbol reads back
    // as O.
    EXPECT_EQ(back, code == u"R" ? u"O" : std::u16string(code)) << WideToUtf8(std::u16string(code));
    EXPECT_FALSE(PhoneticToString(code).empty());
  }
  EXPECT_EQ(PhoneticToString(u"k{\\}Iq"), "k\\{\\\\\\}\\u618?\\u601?");
  // Output stops at a NUL character.
  EXPECT_EQ(PhoneticToString(std::u16string(u"a\0b", 3)), "a");
  EXPECT_EQ(PhoneticToString(u"\u00ff"), "\\u255?");
  // This is the face named in the font entry of phonetic text in the formatted view.
  EXPECT_EQ(GetFontName(), "DejaVu Sans");
}

}  // namespace
