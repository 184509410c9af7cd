// Entry bodies taken apart: source text that parses back to the same body,
// the plain rendering, and bodies outside the wide lexeme form.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "client/CompileCommand.h"
#include "gtest/gtest.h"
#include "source/EntryFormat.h"
#include "source/Parser.h"
#include "source/SourceTags.h"
#include "source/tests/RtfText.h"
#include "tools/BodyForm.h"

namespace {

std::u16string ParseBody(const std::string& bytes) {
  TBodyParser parser(1033, bytes, 1033);
  parser.Parse();
  return parser.Value();
}

std::u16string ParseBody(const std::u16string& text) {
  TBodyParser parser(1033, text, 1033);
  parser.Parse();
  return parser.Value();
}

// Parses one entry of a source file with the given languages, as compile does.
std::pair<std::u16string, std::u16string> parseEntry(uint32_t titleLocale, uint32_t bodyLocale,
                                                     const std::string& title,
                                                     const std::string& body) {
  char name[] = "/tmp/bodyform-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream out(name, std::ios::binary);
    out << "<dictionary><info><titlelangid>" << titleLocale << "</titlelangid><bodylangid>"
        << bodyLocale << "</bodylangid></info><data><entry><title>" << title << "</title>\r\n<body>"
        << body << "</body></entry></data></dictionary>";
  }
  struct Sink {
    std::u16string Title, Body;
    void Entry(const std::u16string& t, const std::u16string& b) { Title = t, Body = b; }
  } sink;
  TFileParser parser(name);
  parser.OnEntry() = TEntryEvent::Of<&Sink::Entry>(&sink);
  parser.Parse();
  ::unlink(name);
  return {sink.Title, sink.Body};
}

struct RoundTrip {
  const char* Name;
  std::u16string Title;
  std::u16string Body;
};

class CliSourceRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CliSourceRoundTripTest, WrittenSourceParsesBackToTheSameEntry) {
  TSourceStyle style;
  style.TitleLocale = 1033;
  style.BodyLocale = 1049;
  for (bool full : {true, false}) {
    style.FullTags = full;
    const auto [title, body] = parseEntry(1033, 1049, TitleToSource(style, GetParam().Title),
                                          BodyToSource(style, GetParam().Body));
    EXPECT_EQ(title, GetParam().Title);
    EXPECT_EQ(body, GetParam().Body);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CliSourceRoundTripTest,
    ::testing::Values(
        RoundTrip{"Plain", u"word", u"слово"},
        RoundTrip{"Blanks", u" two  blanks ", u"  a  b \r c  "},
        RoundTrip{"Escapes", u"a<b>\\c", u"x\\ <y> \\"},
        RoundTrip{"LineBreaks", u"t", u"\r\rline\r"},
        RoundTrip{"Numbers", u"t", u"\x01\x04\x01\x01\x13\x01\x01\xff\x01\x02\x07\x02\x03\xff\x03"},
        RoundTrip{"Labels", u"t", u"\x06n\x06\x05м\x05, \x08кул.\x08 (\x07разг.\x07) \x09see\x09"},
        RoundTrip{"Letters", u"t", u"\x04я\x04\x04\x04 text"},
        RoundTrip{"Sample", u"t",
                  u"\x0b"
                  u"a sample — \x06n\x06пример \x09ref\x09\x0b"},
        RoundTrip{"Phonetic", u"t", u"\x0cKxpl\x0c"},
        RoundTrip{"TitleCharactersInBody", u"caf\u00e9", u"caf\u00e9 кафе \u00e9"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// The source that `dump` writes for a text run and the one the editor's source
// view shows are the same text (the view starts a new line after each \n),
// and the body parser gives the run back from it.
void expectOneEscape(const std::u16string& run) {
  TSourceStyle style;
  style.TitleLocale = style.BodyLocale = 1033;
  const std::string dumped = BodyToSource(style, run);
  std::u16string shown = RtfToText(ShowSource(run, TRenderFont{"Arial", 10}, true));
  // The view's line after an escaped line break.
  for (size_t at = shown.find(u"\\n\n"); at != std::u16string::npos;
       at = shown.find(u"\\n\n", at)) {
    shown.erase(at + 2, 1);
  }
  EXPECT_EQ(WideToUtf8(shown), dumped) << WideToUtf8(run);
  EXPECT_EQ(ParseBody(dumped), run) << dumped;
  EXPECT_EQ(ParseBody(shown), run) << WideToUtf8(shown);
}

TEST(CliSourceEscapeTest, DumpAndSourceViewWriteTheSameText) {
  for (const std::u16string run : {u"a  b", u" lead", u"trail ", u"a\r b", u"a \rb", u"\\<tag>\\",
                                   u"x \\ ", u"\r\r \r", u"a \\_ b"}) {
    expectOneEscape(run);
  }
  const char16_t alphabet[] = {u'a', u' ', u' ', u'\\', u'<', u'>', u'_', u'n', u'\r'};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::u16string run;
    const size_t length = 1 + random() % 8;
    for (size_t i = 0; i < length; ++i) run += alphabet[random() % std::size(alphabet)];
    expectOneEscape(run);
    if (HasFailure()) break;
  }
}

TEST(CliBodyFormTest, UnwritableContentIsRefused) {
  TSourceStyle style;
  style.TitleLocale = 1033;
  style.BodyLocale = 1049;
  EXPECT_THROW(TitleToSource(style, u"слово"), EBodyForm);          // not in the title page
  EXPECT_THROW(BodyToSource(style, u"\x06\u4e2d\x06"), EBodyForm);  // in no page
  EXPECT_THROW(BodyToSource(style, u"\x04<\x04"), EBodyForm);       // a letter the parser refuses
  EXPECT_THROW(BodyToSource(style, u"\x01\x28\x01"), EBodyForm);    // roman 40 has no spelling
}

// An entry that cannot be written leaves the buffer it was appended to as it
// was, and a body that is both malformed and unwritable is refused for its
// form, as a split of it is, wherever the character stands.
TEST(CliBodyFormTest, EntryThatCannotBeWrittenLeavesTheBufferAsItWas) {
  TSourceStyle style;
  style.TitleLocale = 1033;
  style.BodyLocale = 1049;
  struct Case {
    std::u16string Title, Body;
    bool Malformed;
  };
  const Case cases[] = {
      {u"слово", u"text", false},                         // the title
      {u"word", u"one \x0b\x06n\x06 \u4e2d\x0b", false},  // inside a sample
      {u"word", u"\u4e2d\x06open", true},                 // unwritable, then not closed
      {u"word", u"\x01\x28\x01 a\nb", true},              // roman 40, then a control
  };
  for (const Case& c : cases) {
    std::string out = "kept";
    try {
      AppendEntrySource(style, c.Title, c.Body, out);
      ADD_FAILURE() << "written: " << out;
    } catch (const EBodyForm& e) {
      if (c.Malformed) {
        try {
          SplitBody(c.Body);
          ADD_FAILURE() << "split: " << e.Message();
        } catch (const EBodyForm& split) {
          EXPECT_EQ(e.Message(), split.Message());
        }
      }
    }
    EXPECT_EQ(out, "kept");
  }
  std::string out = "kept";
  AppendEntrySource(style, u"word", u"\x06n\x06 text", out);
  EXPECT_EQ(out, "kept" + TagText(25, true) + TagText(27, true) + "word" + TagText(28, true) +
                     "\r\n" + TagText(29, true) + BodyToSource(style, u"\x06n\x06 text") +
                     TagText(30, true) + TagText(26, true) + "\r\n");
}

TEST(CliBodyFormTest, MalformedBodiesAreRefused) {
  for (std::u16string body : {u"\x06open",
                              u"\x0b\x0c"
                              u"p\x0c\x0b",
                              u"\x0e", u"a\nb", u"\x0b\x01\x02\x01\x0b", u"\x01"}) {
    EXPECT_THROW(SplitBody(body), EBodyForm);
    EXPECT_THROW(BodyToPlainText(body), EBodyForm);
  }
}

TEST(CliBodyFormTest, PlainTextLaysOutSensesLabelsAndSamples) {
  EXPECT_EQ(BodyToPlainText(u"\x08"
                            u"bot.\x08\x06n\x06\x02\x01\x02one\x02\x02\x02two"
                            u"\x0bsample\x0b"),
            u"bot. n\n1. one\n2. two\n    sample");
  EXPECT_EQ(BodyToPlainText(u"\x03\x01\x03word (\x05m\x05)\x09ref\x09, x"), u"1) word (m) ref, x");
  EXPECT_EQ(BodyToPlainText(u"\x01\x13\x01\x01\xff\x01"), u"IXX\nR255");
  // Inside a sample, closing punctuation after a gram label takes no blank,
  // as in the entry views.
  EXPECT_EQ(BodyToPlainText(u"\x0b\x06n\x06, x\x0b"), u"n, x");
}

TEST(CliCompiledFileNameTest, HeaderNameElseSourceNameWithDicExtension) {
  EXPECT_EQ(CompiledFileName("  words.qds\r\n", "/x/y.qds"), u"words.dic");
  EXPECT_EQ(CompiledFileName("words", "/x/y.qds"), u"words.dic");
  EXPECT_EQ(CompiledFileName("", "/x/src.v2.qds"), u"src.v2.dic");
  EXPECT_EQ(CompiledFileName(" \t ", "/x/noext"), u"noext.dic");
  EXPECT_EQ(WithDicExtension(u"copy"), u"copy.dic");
  EXPECT_EQ(WithDicExtension(u".hidden"), u".hidden.dic");
}

}  // namespace
