// The quiet controls: quiet setters fire no change signal and leave the
// modified flag alone; a user's typing and clicking fire it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "controls/QuietControls.h"
#include "source/EntryFormat.h"

namespace {

TEST(QuietEdit, QuietTextFiresNothingTypingFiresOnce) {
  TQuietEdit edit;
  QSignalSpy change(&edit, &TQuietEdit::Change);
  edit.SetTextQuietly("quiet");
  EXPECT_EQ(edit.text(), "quiet");
  EXPECT_EQ(change.count(), 0);
  EXPECT_FALSE(edit.isModified());
  EXPECT_FALSE(edit.Quiet());

  edit.setFocus();
  QTest::keyClick(&edit, Qt::Key_End);
  QTest::keyClick(&edit, Qt::Key_X);
  EXPECT_EQ(edit.text(), "quietx");
  EXPECT_EQ(change.count(), 1);
  EXPECT_TRUE(edit.isModified());

  // A quiet change keeps the user's modified flag too.
  edit.SetTextQuietly("again");
  EXPECT_EQ(change.count(), 1);
  EXPECT_TRUE(edit.isModified());
}

TEST(QuietEdit, TextSetInCodeFiresChange) {
  TQuietEdit edit;
  QSignalSpy change(&edit, &TQuietEdit::Change);
  edit.setText("loud");
  EXPECT_EQ(change.count(), 1);
  EXPECT_TRUE(edit.isModified());
}

TEST(QuietEdit, BorderlessEditIsFourPixelsLowerAfterAFontChange) {
  QFont big;
  big.setPointSize(20);
  TQuietEdit edit;
  edit.setFrame(false);
  edit.setFont(big);
  QLineEdit plain;
  plain.setFrame(false);
  plain.setFont(big);
  EXPECT_EQ(edit.height(), plain.sizeHint().height() - 4);
  EXPECT_EQ(edit.minimumHeight(), edit.maximumHeight());

  // With a border the height stays Qt's.
  TQuietEdit framed;
  framed.setFont(big);
  EXPECT_EQ(framed.minimumHeight(), 0);
  EXPECT_EQ(framed.maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(QuietRichEdit, LoadingAnEntryFiresNothingTypingFires) {
  TQuietRichEdit edit;
  QSignalSpy change(&edit, &TQuietRichEdit::Change);
  edit.LoadRtfQuietly(RenderEntry(u"Apple", {"Arial", 12}, u"\x06n\x06", {"Arial", 10}));
  EXPECT_EQ(edit.toPlainText(), "Apple\nn ");
  edit.SetTextQuietly("plain");
  EXPECT_EQ(edit.toPlainText(), "plain");
  EXPECT_EQ(change.count(), 0);
  EXPECT_FALSE(edit.document()->isModified());
  EXPECT_FALSE(edit.Quiet());

  // Changes in several steps under the flag set by hand.
  edit.SetQuiet(true);
  edit.append("more");
  edit.SetQuiet(false);
  EXPECT_EQ(change.count(), 0);

  edit.setFocus();
  QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_Y);
  EXPECT_TRUE(edit.toPlainText().endsWith("morey"));
  EXPECT_EQ(change.count(), 1);
  EXPECT_TRUE(edit.document()->isModified());
}

TEST(QuietCheckBox, QuietCheckFiresNothingClickAndSpaceFire) {
  TQuietCheckBox box("Full tags");
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QSignalSpy click(&box, &TQuietCheckBox::Click);
  box.SetCheckedQuietly(true);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(click.count(), 0);
  EXPECT_FALSE(box.Quiet());

  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, box.rect().center());
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(click.count(), 1);
  QTest::keyClick(&box, Qt::Key_Space);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(click.count(), 2);
  // Setting the same state quietly changes nothing and fires nothing.
  box.SetCheckedQuietly(true);
  EXPECT_EQ(click.count(), 2);
}

}  // namespace
