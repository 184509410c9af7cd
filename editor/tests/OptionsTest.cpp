// The options dialog, driven with the mouse and the keyboard: "OK" and
// "Apply" store the options, "Cancel" and Escape store nothing.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "controls/QuietControls.h"
#include "editor/Options.h"
#include "editor/tests/SettingsFolder.h"

namespace {

class OptionsTest : public ::testing::Test, public FreshSettings {};

// A click where a person clicks a check box: on its box, at the left (the
// widget itself may be wider than its box and text).
void clickBox(QCheckBox* box) {
  // The point sits half the widget's height from its top and left, so a check box 20 pixels high
  // is clicked at (10, 10), inside the indicator square and not in the empty width to the right of
  // the text.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// Both passes use opposite values for the three boxes, so each box shows the value it was given
// and not a fixed default.
TEST_F(OptionsTest, ShowsTheOptionsWithOkDisabledUntilABoxIsClicked) {
  for (bool on : {false, true}) {
    TSettings s;
    s.FullTags = on;
    s.ProtectDictionary = !on;
    s.CompressEntries = on;
    TFRM_Options dialog(s);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(dialog.gbCommon->title(), QStringLiteral("Common"));
    EXPECT_EQ(dialog.gbCompiling->title(), QStringLiteral("Compiling"));
    EXPECT_EQ(dialog.chFullTags->text(), QStringLiteral("Full tags"));
    EXPECT_EQ(dialog.chProtectDictionary->text(), QStringLiteral("Protect dictionary"));
    EXPECT_EQ(dialog.chCompressEntries->text(), QStringLiteral("Compress entries"));
    EXPECT_EQ(dialog.chFullTags->isChecked(), on);
    EXPECT_EQ(dialog.chProtectDictionary->isChecked(), !on);
    EXPECT_EQ(dialog.chCompressEntries->isChecked(), on);
    EXPECT_TRUE(dialog.bOk->isDefault());
    EXPECT_FALSE(dialog.bOk->isEnabled());

    // Return goes to the default button, and while OK is disabled nothing closes the dialog.
    QTest::keyClick(&dialog, Qt::Key_Return);  // the default button is disabled
    EXPECT_TRUE(dialog.isVisible());
    clickBox(dialog.chProtectDictionary);
    EXPECT_TRUE(dialog.bOk->isEnabled());
    // The click flips the box from the `!on` it was given to `on`, and that first change is what
    // enables OK.
    EXPECT_EQ(dialog.chProtectDictionary->isChecked(), on);
  }
}

TEST_F(OptionsTest, OkAndApplyStoreTheOptionsAndEverySetting) {
  for (const char* button : {"OK", "Apply"}) {
    SCOPED_TRACE(button);
    // Each pass builds its own FreshSettings, so the values read back below come from this button
    // alone.
    FreshSettings fresh;
    TSettings s;
    s.MainRect = {1, 2, 3, 4};
    s.SourceDir = QStringLiteral("/src/");
    TFRM_Options dialog(s);
    dialog.show();
    clickBox(dialog.chFullTags);
    clickBox(dialog.chCompressEntries);
    QTest::mouseClick(QStringLiteral("OK") == button ? dialog.bOk : dialog.bApply, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // The defaults hold FullTags on and CompressEntries off, so the two clicks give FullTags false
    // and CompressEntries true, while ProtectDictionary is untouched and stays false.
    EXPECT_FALSE(s.FullTags);
    EXPECT_FALSE(s.ProtectDictionary);
    EXPECT_TRUE(s.CompressEntries);

    TSettings stored;
    LoadSettings(stored);
    EXPECT_FALSE(stored.FullTags);
    EXPECT_FALSE(stored.ProtectDictionary);
    EXPECT_TRUE(stored.CompressEntries);
    // MainRect and SourceDir are not on the dialog, yet they must still reach the store along with
    // the three boxes.
    EXPECT_EQ(stored.MainRect, s.MainRect);
    EXPECT_EQ(stored.SourceDir, s.SourceDir);
  }
}

TEST_F(OptionsTest, TheKeyboardReachesOk) {
  TSettings s;
  TFRM_Options dialog(s);
  dialog.show();
  dialog.chProtectDictionary->setFocus();
  // Space toggles the focused check box, which enables OK, and the following Return then activates
  // that default button.
  QTest::keyClick(dialog.chProtectDictionary, Qt::Key_Space);
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(s.ProtectDictionary);
  TSettings stored;
  LoadSettings(stored);
  EXPECT_TRUE(stored.ProtectDictionary);
}

TEST_F(OptionsTest, CancelAndEscapeChangeAndStoreNothing) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    FreshSettings fresh;
    TSettings s;
    TFRM_Options dialog(s);
    dialog.show();
    clickBox(dialog.chFullTags);
    clickBox(dialog.chProtectDictionary);
    if (escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      QTest::mouseClick(dialog.bCancel, Qt::LeftButton);
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    // After the clicks are thrown away, `s` still holds its defaults: FullTags on and
    // ProtectDictionary off.
    EXPECT_TRUE(s.FullTags);
    EXPECT_FALSE(s.ProtectDictionary);
    // Not a single key may be written, not even the settings the dialog does not show.
    EXPECT_TRUE(Store().allKeys().isEmpty());
  }
}

}  // namespace
