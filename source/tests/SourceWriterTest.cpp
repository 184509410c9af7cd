// The escaping rule of source text: the parser's normalisation gives every
// piece back, and the source view writes what the rule writes.
#include "gtest/gtest.h"
#include "source/EntryFormat.h"
#include "source/SourceTags.h"
#include "source/SourceWriter.h"
#include "source/tests/RtfText.h"
#include "source/tests/TestUtil.h"

namespace {

TEST(SourceWriter, EscapesOnlyWhatTheParserWouldChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a b"},
      {"a  b", "a \\_b"},
      {" a ", "\\_a\\_"},
      {"a\r b", "a\\n\\_b"},
      {"a \rb", "a \\nb"},
      {"<x>", "\\<x>"},
      {"x\\", "x\\\\ "},
      {"  ", "\\_\\_"},
      {"", ""},
      {"x  <y\\", "x \\_\\<y\\\\ "},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(EscapeSourceText(text), escaped) << text;
    EXPECT_EQ(Unescape(EscapeSourceText(text)), text) << text;
  }
  EXPECT_THROW(EscapeSourceText("a\tb"), ESourceText);
  // Wide text keeps its control characters.
  EXPECT_EQ(EscapeSourceText(u"a\tb  c<"), u"a\tb \\_c\\<");
}

// A label that ends with a backslash: its escape must not swallow the '<' of
// the closing tag.
TEST(SourceWriter, BackslashBeforeATagReadsBack) {
  const TRenderFont font{"Arial", 10};
  for (const std::u16string body : {u"\x06n\\\x06", u"a\\\x06n\x06", u"\x0c\\\x0c"}) {
    for (bool full : {true, false}) {
      EXPECT_EQ(ParseBody(RtfToText(ShowSource(body, font, full))), body);
    }
  }
}

}  // namespace
