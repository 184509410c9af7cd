// The entry views: what the source view shows parses back to the same body,
// a source error selects exactly its span, a long faulty line is quoted
// around the fault, and the views render only what changed.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <string>

#include "controls/QuietControls.h"
#include "editor/EntryViews.h"
#include "source/CharStream.h"
#include "source/Parser.h"

namespace {

class EntryViewsTest : public ::testing::Test {
 protected:
  // views_ is declared after the four widgets it is given, so members are built in declaration
  // order and they already exist when its constructor runs.
  EntryViewsTest() : views_(&entry_, &source_, &title_, &body_) {
    QFont font("Arial");
    font.setPixelSize(12);
    title_.setFont(font);
    body_.setFont(font);
  }

  // Turns a written source into the body form that ShowEntry takes; every round trip in these
  // tests compares against a body made here, with the same two language ids that Parse is given
  // later.
  static std::u16string Body(const std::u16string& source) {
    TBodyParser parser(1033, source, 1033);
    parser.Parse();
    return parser.Value();
  }

  TQuietRichEdit entry_, source_;
  QLabel title_, body_;
  TEntryViews views_;
};

// Bodies as people write them: every element, samples, no-break spaces,
// escapes, line breaks, transcriptions.
TEST_F(EntryViewsTest, WhatTheSourceViewShowsParsesBackToTheSameBody) {
  const std::u16string sources[] = {
      u"<g>n</g> <d>1</d> fruit\u00a0tree <d>2</d> apple",
      u"<p>qKbaUt</p> <g>prep</g> <rm>1</rm> about <b>2</b> near",
      u"<s>bot.</s> <gn>m</gn> <sg>pl</sg> <l>a</l> rose \\<red\\> \\\\ <r>flower</r>",
      u"<sm><tl>able to swim</tl> \\_\u2014 to swim\u00a0well</sm> <sm><tl>x</tl> y</sm>",
      u"two\u00a0\u00a0spaces and\\nline <d>3</d> end\u00a0",
      u"<phonetic>S</phonetic> <gram>v</gram> <dot>2</dot> <bracket>3</bracket> full tags",
  };
  for (const std::u16string& source : sources) {
    const std::u16string body = Body(source);
    // Each body is shown once with full tags and once with short ones, so Parse must read back
    // either spelling of the same body.
    for (const bool fullTags : {true, false}) {
      views_.ShowEntry(u"title", body, fullTags);
      EXPECT_EQ(views_.Parse(1033, 1033), body)
          << std::string(source.begin(), source.end()) << (fullTags ? " full" : " short");
    }
  }
}

TEST_F(EntryViewsTest, ASourceErrorSelectsExactlyItsSpan) {
  struct Case {
    QString source;
    QString selected;
  };
  // The mismatched closing tag sits on the first, middle and last line, so the selection must be
  // placed right whatever lines come before it, including a last line with no newline after it.
  const Case cases[] = {
      {"<d>1</x> wild\nsecond\nthird", "</x>"},
      {"first\n<d>1</x> wild\nthird", "</x>"},
      {"first\nsecond\nend <d>1</x>", "</x>"},
  };
  for (const Case& c : cases) {
    source_.setPlainText(c.source);
    // Preview parses source_ and writes the result, or the error, into entry_, whose cursor then
    // carries the selection checked below.
    views_.Preview(u"t", 1033, 1033);
    const QTextCursor selection = entry_.textCursor();
    EXPECT_EQ(selection.selectedText(), c.selected) << c.source.toStdString();
    // The message, highlighted to its end, then the line as it stands.
    const QTextBlock quoted = entry_.document()->lastBlock();
    // The quoted lines here are short, so the last block must be one whole line of the source.
    EXPECT_TRUE(c.source.split(u'\n').contains(quoted.text())) << quoted.text().toStdString();
    QTextCursor before(entry_.document());
    // A position inside the block just above the quote, so charFormat reports the message's own
    // format, which must still carry the highlight colour this close to its end.
    before.setPosition(quoted.position() - 2);
    EXPECT_EQ(before.charFormat().background().color(),
              entry_.palette().color(QPalette::Highlight));
    EXPECT_TRUE(quoted.previous().text().size() > 0) << "no blank line between them";
  }
}

TEST_F(EntryViewsTest, ALongFaultyLineIsQuotedAroundTheFault) {
  const QString line = QString(5000, u'a') + "</x>" + QString(5000, u'b');
  source_.setPlainText(line);
  views_.Preview(u"t", 1033, 1033);
  const QString quoted = entry_.document()->lastBlock().text();
  // A line of 10008 characters is cut down to at most kQuotedLine plus two, and the selection must
  // still fall exactly on the fault in the middle.
  EXPECT_LE(quoted.size(), TEntryViews::kQuotedLine + 2);
  EXPECT_EQ(entry_.textCursor().selectedText(), "</x>");
}

TEST_F(EntryViewsTest, RendersOnlyWhatChanged) {
  const std::u16string body = Body(u"<g>n</g> pet");
  views_.ShowEntry(u"cat", body, true);
  const QTextDocument* shown = entry_.document();
  // Document revisions rise on any change, so unchanged revisions prove that nothing was rendered
  // again.
  const int revision = shown->revision();
  const int sourceRevision = source_.document()->revision();
  views_.ShowEntry(u"cat", body, true);
  EXPECT_EQ(shown->revision(), revision) << "the same entry is not rendered again";
  EXPECT_EQ(source_.document()->revision(), sourceRevision);
  // The same entry with short tags must rewrite the source view, since its text changes.
  views_.ShowEntry(u"cat", body, false);
  EXPECT_NE(source_.document()->revision(), sourceRevision) << "other tags are";
  views_.ShowNew(u"dog");
  // ShowNew clears the source; a second ShowNew with another title must leave that empty source
  // untouched, yet still show the new title in the entry view.
  const int empty = source_.document()->revision();
  views_.ShowNew(u"dogs");
  EXPECT_EQ(source_.document()->revision(), empty) << "an empty source stays as it is";
  EXPECT_TRUE(entry_.toPlainText().startsWith("dogs"));
}

}  // namespace
