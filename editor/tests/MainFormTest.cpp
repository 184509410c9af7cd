// The main window against the real Dicorum: the dictionary area, the states of
// the entry buttons, the preview and its source errors, the phonetic keyboard,
// the options, the entry commands with their pending updates, the language
// list of "/l", and the lost link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/BaseList.h"
#include "controls/PhoneticKeyboard.h"
#include "controls/QuietControls.h"
#include "controls/SpeedButtonEx.h"
#include "controls/UpdatesView.h"
#include "controls/WordComboBox.h"
#include "editor/HelpWindow.h"
#include "editor/MainForm.h"
#include "editor/NewVocab.h"
#include "editor/Options.h"
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "editor/tests/MainWindowFixture.h"
#include "platform/MessageBox.h"
#include "platform/QtLinkHook.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

// A dictionary of three entries with CRLF line ends; makeDictionary compiles it as t.qds, and the
// tests expect it to be listed under the file name given in its info.
constexpr char kSource[] =
    "<dictionary><info><filename>t.dic</filename><name>Test words</name>"
    "<shortname>TW</shortname><titlelangid>1033</titlelangid><bodylangid>1033</bodylangid>"
    "</info><data>\r\n"
    "<entry><title>apple</title><body><g>n</g> fruit <p>Kxpl</p></body></entry>\r\n"
    "<entry><title>bear</title><body><g>n</g> animal</body></entry>\r\n"
    "<entry><title>cat</title><body><g>n</g> pet</body></entry>\r\n"
    "</data></dictionary>\r\n";

class MainFormTest : public TMainWindowFixture {
 protected:
  void makeDictionary() { compile("t.qds", kSource); }

  // Enabled state of the Insert, Update and Delete buttons, in that order.
  std::vector<bool> entryButtons() const {
    return {main_->Controls().bNewWord->isEnabled(), main_->Controls().bUpdateWord->isEnabled(),
            main_->Controls().bDeleteWord->isEnabled()};
  }
};

TEST_F(MainFormTest, AnEmptyFolderLeavesTheEntryAreaDisabled) {
  open(false);
  EXPECT_EQ(main_->Controls().cbBaseList->count(), 0);
  EXPECT_EQ(main_->CurrentBase(), nullptr);
  EXPECT_FALSE(main_->Controls().gbWordList->isEnabled());
  EXPECT_FALSE(main_->Controls().bEditBase->isEnabled());
  EXPECT_FALSE(main_->Controls().bDeleteBase->isEnabled());
  EXPECT_TRUE(main_->Controls().lName->text().isEmpty());
  // boxes_ collects the text of every message box raised; an empty folder must raise none.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainFormTest, OpensTheFirstDictionaryWithTheFocusInTheTitleEdit) {
  makeDictionary();
  open();
  EXPECT_EQ(main_->Controls().cbBaseList->currentText(), "t.dic");
  EXPECT_EQ(main_->Controls().lName->text(), "Test words");
  EXPECT_EQ(main_->Controls().lShortName->text(), "TW");
  EXPECT_TRUE(main_->Controls().gbWordList->isEnabled());
  EXPECT_TRUE(main_->Controls().bEditBase->isEnabled());
  EXPECT_TRUE(main_->Controls().bDeleteBase->isEnabled());
  main_->activateWindow();
  // The focus widget is checked only after the window is active, since without activation focus is
  // not set.
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  EXPECT_EQ(QApplication::focusWidget(), main_->Controls().cbWordList->Edit);
  // Every control a screen reader meets has a name.
  for (QWidget* w : main_->findChildren<QWidget*>()) {
    if (w->objectName().startsWith("qt_")) continue;  // Qt's own parts
    // Only these kinds of controls are checked; other widgets may stay unnamed.
    if (qobject_cast<QPushButton*>(w) != nullptr || qobject_cast<QTextEdit*>(w) != nullptr ||
        qobject_cast<TTitleList*>(w) != nullptr || qobject_cast<TBaseList*>(w) != nullptr ||
        qobject_cast<QGroupBox*>(w) != nullptr || qobject_cast<QToolButton*>(w) != nullptr) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
  }
}

TEST_F(MainFormTest, EntryButtonsFollowTheTitleAndTheSource) {
  makeDictionary();
  open();
  using B = std::vector<bool>;  // Insert, Update, Delete
  typeTitle("zebra");
  // A title not in the dictionary allows only Insert; the entry view already shows the typed title
  // and the source is empty.
  EXPECT_EQ(entryButtons(), (B{true, false, false}));
  EXPECT_TRUE(main_->Controls().reEntry->toPlainText().startsWith("zebra"));
  EXPECT_TRUE(main_->Controls().reSource->toPlainText().isEmpty());
  typeSource(" stripes");
  // Typing a source for a new title still leaves Update off, because there is no stored entry to
  // update.
  EXPECT_EQ(entryButtons(), (B{true, false, false})) << "a new entry is inserted, not updated";

  typeTitle("cat");
  EXPECT_EQ(entryButtons(), (B{false, false, true}));
  EXPECT_TRUE(main_->Controls().reEntry->toPlainText().contains("pet"));
  // An existing title allows only Delete, and its source is shown with the long tag names.
  EXPECT_TRUE(main_->Controls().reSource->toPlainText().contains("<gram>n</gram>"));
  // Loading the stored source must not mark the document as modified, or Update would turn on
  // before any edit.
  EXPECT_FALSE(main_->Controls().reSource->document()->isModified());
  typeSource(" kitten");
  // Editing the source of a stored entry enables Update as well as Delete.
  EXPECT_EQ(entryButtons(), (B{false, true, true}));
  const QTextCursor caret = main_->Controls().reSource->textCursor();
  // The status panel shows the caret as 1-based line and column after two spaces, e.g. "  1 : 12".
  EXPECT_EQ(
      main_->Controls().StatusPanel0->text(),
      QStringLiteral("  %1 : %2").arg(caret.blockNumber() + 1).arg(caret.positionInBlock() + 1));

  // Typing the title again reloads the entry and ends the edit.
  typeTitle("cat");
  // Changing the title away and back makes the title change again, so the stored entry is loaded
  // over the edit.
  typeTitle("ca");
  typeTitle("cat");
  EXPECT_EQ(entryButtons(), (B{false, false, true}));
  EXPECT_FALSE(main_->Controls().reSource->toPlainText().contains("kitten"));
}

TEST_F(MainFormTest, ASourceErrorIsShownHighlightedAndInsertIgnoresTheClick) {
  makeDictionary();
  open();
  typeTitle("zebra");
  // The second line closes with a tag other than the one it opened.
  main_->Controls().reSource->setPlainText("<g>n</g> stripes\n<d>1</x> wild");
  main_->Browser().Preview();
  const QString shown = main_->Controls().reEntry->toPlainText();
  const qsizetype lineStart = shown.indexOf("<d>1</x> wild");
  // The quoted line must come after the message, so its index is above zero.
  ASSERT_GT(lineStart, 0) << shown.toStdString();
  // The message is highlighted, the faulty span of the quoted line selected.
  QTextCursor first(main_->Controls().reEntry->document());
  // Position 1 lies inside the message at the top of the view, which must carry the highlight
  // colour.
  first.setPosition(1);
  EXPECT_EQ(first.charFormat().background().color(), main_->palette().color(QPalette::Highlight));
  const QTextCursor selection = main_->Controls().reEntry->textCursor();
  EXPECT_TRUE(selection.hasSelection());
  // The selection must start inside the quoted line, not in the message.
  EXPECT_GE(selection.selectionStart(), lineStart);
  EXPECT_TRUE(boxes_.empty()) << "source errors never raise a message box";

  main_->Controls().bNewWord->click();
  // Insert while the source has an error collects no update, so no updates window opens.
  EXPECT_TRUE(main_->Entries().UpdatesWindow() == nullptr);
}

TEST_F(MainFormTest, ADictionaryOfAnotherVersionIsRefusedOnTheFirstPreview) {
  makeDictionary();
  open();
  typeTitle("cat");
  // Setting an unknown version on the open dictionary makes the next preview, started by typing,
  // refuse it with a message box.
  main_->CurrentBase()->Version = 2;
  typeSource("x");
  // The box may come after typeSource returns, so the test waits up to five seconds for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty(); }, 5000));
  EXPECT_EQ(boxes_.front(),
            "Scrivano: Unknown dictionary version. Download latest Editor version.");
}

TEST_F(MainFormTest, OptionsWithFullTagsChangedShowTheSourceAgain) {
  makeDictionary();
  open();
  typeTitle("apple");
  ASSERT_TRUE(main_->Controls().reSource->toPlainText().contains("<gram>n</gram>"));
  // trigger() below blocks while the options dialog runs modally, so this timer fires inside the
  // dialog's own event loop to turn full tags off and confirm.
  QTimer::singleShot(0, [] {
    auto* options = qobject_cast<TFRM_Options*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    options->chFullTags->click();
    options->bOk->click();
  });
  // The spy is made before trigger() so it records EntryShown from the moment the dialog opens.
  QSignalSpy shown(main_.get(), &TFRM_Main::EntryShown);
  main_->Controls().miOptions->trigger();
  ASSERT_TRUE(shown.wait(5000));
  // Full tags are now off and the apple entry is shown again with the short tag names.
  EXPECT_FALSE(Settings().FullTags);
  EXPECT_TRUE(main_->Controls().reSource->toPlainText().contains("<g>n</g>"));
  EXPECT_TRUE(main_->Controls().reSource->toPlainText().contains("<p>"));
}

TEST_F(MainFormTest, PhoneticButtonsFollowTheFocusOfTheSourceView) {
  makeDictionary();
  open();
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  typeTitle("bear");
  // Counts the phonetic buttons that are enabled at this moment.
  const auto enabled = [&] {
    int n = 0;
    for (TSpeedButtonEx* b : main_->Controls().pPhoneticButtons->Buttons())
      n += b->isEnabled() ? 1 : 0;
    return n;
  };
  // With the focus in the title edit no phonetic button is enabled; focus in the source view
  // enables all of them.
  EXPECT_EQ(enabled(), 0);
  main_->Controls().reSource->setFocus();
  EXPECT_EQ(enabled(), TFRM_Main::kPhoneticButtons);
  // A click inserts the symbol and leaves the focus in the source view;
  // the parser reads it back as its code.
  main_->Controls().reSource->setPlainText("<p></p>");
  QTextCursor caret(main_->Controls().reSource->document());
  // Position 3 is between <p> and </p>, where the symbol goes.
  caret.setPosition(3);
  main_->Controls().reSource->setTextCursor(caret);
  QTest::mouseClick(main_->Controls().pPhoneticButtons->Buttons()[37], Qt::LeftButton);  // S: ʃ
  EXPECT_EQ(main_->Controls().reSource->toPlainText(), QString::fromUtf8("<p>ʃ</p>"));
  EXPECT_EQ(QApplication::focusWidget(), main_->Controls().reSource);
  // The entry parsed from the source holds the symbol as its code letter.
  EXPECT_EQ(main_->Entries().ParseEntry().find(u'S') != std::u16string::npos, true);
  main_->Controls().cbWordList->Edit->setFocus();
  // Moving the focus out of the source view disables the buttons again.
  EXPECT_EQ(enabled(), 0);
}

TEST_F(MainFormTest, EntryCommandsCollectPendingUpdatesThatApplyAtOnce) {
  makeDictionary();
  open();
  typeTitle("zebra");
  typeSource("<g>n</g> stripes");
  main_->Controls().bNewWord->click();
  // The first Insert collects an update and opens the updates window instead of writing at once.
  ASSERT_FALSE(main_->Entries().UpdatesWindow() == nullptr);
  EXPECT_FALSE(main_->Controls().pVocabList->isEnabled())
      << "no other dictionary while updates wait";
  typeTitle("cat");
  main_->Controls().bDeleteWord->click();
  typeTitle("Zebra");
  typeSource("<g>n</g> horse");
  main_->Controls().bNewWord->click();
  // A title is its own key: "Zebra" is not "zebra", and a second command for
  // a title replaces the first.
  typeTitle("zebra ");
  typeSource("<g>n</g> striped");
  main_->Controls().bNewWord->click();
  // Three updates: the delete of cat, Zebra, and the second zebra, which replaced the first.
  ASSERT_EQ(main_->Updates().Count(), 3);
  EXPECT_EQ(main_->Updates().Item(0).Title, u"cat");
  EXPECT_EQ(main_->Updates().Item(0).Kind, ukDelete);
  EXPECT_TRUE(main_->Updates().Item(0).Body.empty());
  EXPECT_EQ(main_->Updates().Item(1).Title, u"Zebra");
  EXPECT_EQ(main_->Updates().Item(2).Title, u"zebra");
  EXPECT_NE(main_->Updates().Item(2).Body.find(u"striped"), std::u16string::npos);

  // Closing the window asks first; No keeps it and its updates.
  answer_ = IDNO;
  EXPECT_FALSE(main_->close());
  EXPECT_FALSE(main_->Entries().UpdatesWindow() == nullptr);

  typeTitle("Zebra");
  // Applying writes every pending update, closes the updates window and lets another dictionary be
  // chosen again.
  main_->Entries().ApplyUpdates();
  EXPECT_TRUE(main_->Entries().UpdatesWindow() == nullptr);
  EXPECT_TRUE(main_->Controls().pVocabList->isEnabled());
  settle();
  typeTitle("cat");
  // Only Insert is left for cat, so it is no longer in the dictionary.
  EXPECT_EQ(entryButtons(), (std::vector<bool>{true, false, false})) << "cat was deleted";
  typeTitle("Zebra");
  EXPECT_TRUE(main_->Controls().reEntry->toPlainText().contains("horse"));
  EXPECT_EQ(boxes_.size(), 1U);  // the question of the close
}

TEST_F(MainFormTest, F1InAModalDialogOpensTheHelpOfItsField) {
  makeDictionary();
  open();
  bool helped = false;
  // Clicking bNewBase below blocks while the dialog runs modally; this timer runs inside that
  // loop, presses F1 in the short-name field, records whether help opened at anchor 25, then
  // rejects the dialog so the click returns.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    auto* dialog = qobject_cast<TFRM_NewVocab*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->eShortName->setFocus();
    QTest::keyClick(dialog->eShortName, Qt::Key_F1);
    helped = THelpWindow::Instance()->isVisible() &&
             THelpWindow::Instance()->Browser->source().fragment() == HelpAnchor(25);
    THelpWindow::Instance()->hide();
    dialog->reject();
  });
  main_->Controls().bNewBase->click();
  EXPECT_TRUE(helped);
}

TEST(LanguageListSwitch, WritesLanguagesBesideTheProgramAndEnds) {
  const std::string folder = MakeTempDir("scrivano-l");
  const std::string program = folder + "/Scrivano";
  // The program is copied into a fresh folder because the language list is written beside the
  // program that runs.
  std::filesystem::copy_file(BinDir() + "/Scrivano", program);
  const std::string config = folder + "/config";
  // A configuration folder of its own shows whether the run writes settings.
  const TRunResult run = test_support::Run(
      {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config, program, "/l"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const std::string text = ReadFile(folder + "/Languages.txt");
  EXPECT_NE(text.find("  1033   English (United States)\r\n"), std::string::npos);
  EXPECT_NE(text.find("  1049   Russian (Russia)\r\n"), std::string::npos);
  // Each line ends in CRLF with no blank line between them, so "\n\n" must never occur.
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(config + "/Fennick/Scrivano.conf"))
      << "the settings are only read";
  RemoveTree(folder);
}

// The lost link: the service goes, the editor says so and ends with code 1.
TEST(MainFormDeathTest, KillingTheServiceEndsTheEditorWithCodeOne) {
  // The threadsafe style runs the child in a fresh run of the test binary instead of a bare fork
  // of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child kills the service and waits; the editor must end the process with code 1 after its
  // box, and exit code 3 marks a run where it never did within 30 seconds.
  EXPECT_EXIT(
      {
        TIsolatedEnv env;
        const pid_t service = StartServiceStaying();
        SetMessageBoxHandler(
            [](HWND, const std::string& text, const std::string& caption, unsigned) {
              // Each box is echoed to standard error with its caption, where EXPECT_EXIT looks for
              // the expected text.
              std::fprintf(stderr, "box %s: %s\n", caption.c_str(), text.c_str());
              return IDOK;
            });
        TQtLinkHook hook;
        TFRM_Main main(BinDir() + "/editor_forms_test");
        main.show();
        ::kill(service, SIGKILL);
        QTest::qWait(30000);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "box Scrivano: ");
}

}  // namespace
