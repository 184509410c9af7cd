// The commands that change dictionaries, against the real Dicorum: the
// dictionary dialog's follow rules and edit mode, "Create", "Edit" and
// "Delete", the pending updates and their "Compile", the compile command, and
// the callback object's show-entry request from scrivano-cli.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/BaseList.h"
#include "controls/QuietControls.h"
#include "controls/UpdatesView.h"
#include "controls/WordComboBox.h"
#include "editor/MainForm.h"
#include "editor/NewVocab.h"
#include "editor/Progress.h"
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "editor/tests/MainWindowFixture.h"
#include "platform/MessageBox.h"
#include "platform/QtLinkHook.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

// An empty fileName leaves out the filename element, while the name becomes "Words " followed by
// nothing. An empty titleLang leaves out the title language, which the compile test uses to get a
// refusal.
std::string Source(const std::string& fileName, const std::string& entries,
                   const std::string& titleLang = "1033") {
  std::string header = "<dictionary><info>";
  if (!fileName.empty()) header += "<filename>" + fileName + "</filename>";
  header += "<name>Words " + fileName + "</name>";
  if (!titleLang.empty()) header += "<titlelangid>" + titleLang + "</titlelangid>";
  return header + "<bodylangid>1033</bodylangid></info><data>\r\n" + entries +
         "</data></dictionary>\r\n";
}

// Two entries, apple and bear, each line ending in CR LF like the rest of the source.
constexpr char kEntries[] =
    "<entry><title>apple</title><body>fruit</body></entry>\r\n"
    "<entry><title>bear</title><body>animal</body></entry>\r\n";

// Runs `work` on the modal dialog of type D as soon as it is shown.
template <class D>
void OnModal(std::function<void(D*)> work) {
  // The timer is made on the heap and frees itself with deleteLater. OnModal returns before the
  // dialog exists, and the timer then polls inside the modal loop that the caller's click starts.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, work] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    // No modal widget, one of another type, or one not yet visible keeps the poll running every 10
    // ms.
    if (dialog == nullptr || !dialog->isVisible()) return;
    // Stopping before work runs keeps a second timeout from calling work again while work runs its
    // own event loop.
    poll->stop();
    poll->deleteLater();
    // Typing needs the focus, which an active window has.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    work(dialog);
  });
  poll->start(10);
}

// Enters a field as a click would (the focus event that the offscreen
// platform does not always deliver to a modal dialog), then types.
void Type(QWidget* widget, const QString& text) {
  widget->setFocus();
  // The focus event is sent directly, so the field behaves as entered even when the platform sends
  // no focus event.
  QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
  QApplication::sendEvent(widget, &in);
  QTest::keyClicks(widget, text);
}

class DictionaryCommandsTest : public TMainWindowFixture {
 protected:
  // A null base gives "", so comparing with a file name needs no separate null check.
  std::string fileOf(TVocabBase* base) const { return base == nullptr ? "" : base->GetFileName(); }

  // The texts of the dictionary list, in the list's order.
  std::vector<std::string> listed() const {
    std::vector<std::string> items;
    for (int i = 0; i < main_->Controls().cbBaseList->count(); ++i)
      items.push_back(main_->Controls().cbBaseList->itemText(i).toStdString());
    return items;
  }
};

// --- The dialog alone ------------------------------------------------------

struct FollowCase {
  const char* Name;
  // Fields typed in order: 'n' name, 's' short name, 'f' file name.
  std::vector<std::pair<char, QString>> Typed;
  // Named with an underscore because Name already holds the case's label.
  QString Name_, ShortName, FileName;
};

TEST(NewVocabDialog, NameShortNameAndFileNameFollowEachOther) {
  // Type appends to what a field holds. For example, in "filled fields follow no more": "A" in the
  // name fills the short name "A" and the file name "A.dic". "B" typed into the short name makes
  // "AB", and "C" typed into the name makes "AC", while the other two fields stay as they are.
  const std::vector<FollowCase> cases = {
      {"name fills both", {{'n', "Words"}}, "Words", "Words", "Words.dic"},
      {"a name with .dic is the file name", {{'n', "Big.DIC"}}, "Big.DIC", "Big.DIC", "Big.DIC"},
      {"the short name fills both", {{'s', "SN"}}, "SN", "SN", "SN.dic"},
      {"filled fields follow no more", {{'n', "A"}, {'s', "B"}, {'n', "C"}}, "AC", "AB", "A.dic"},
      {"a file name fills both names", {{'f', "Foo.dic"}}, "Foo", "Foo", "Foo.dic"},
      {"a file name without .dic", {{'f', "Bar"}}, "Bar", "Bar", "Bar"},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh dialog per case, so no follow state carries over.
    TFRM_NewVocab dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    for (const auto& [field, text] : c.Typed) {
      QWidget* target = field == 'n'   ? dialog.eName
                        : field == 's' ? dialog.eShortName
                                       : dialog.eFileName;
      Type(target, text);
    }
    EXPECT_EQ(dialog.eName->text(), c.Name_);
    EXPECT_EQ(dialog.eShortName->text(), c.ShortName);
    EXPECT_EQ(dialog.eFileName->text(), c.FileName);
  }
  // With only the name empty, typing a file name fills neither.
  TFRM_NewVocab dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // Filled without typing, so only the name is left empty before the file name is typed.
  dialog.eShortName->SetTextQuietly("S");
  Type(dialog.eFileName, "x.dic");
  EXPECT_TRUE(dialog.eName->text().isEmpty());
  EXPECT_EQ(TFRM_NewVocab::SelectedLocale(dialog.cbTitleLocale), 1033);
  EXPECT_EQ(TFRM_NewVocab::SelectedLocale(dialog.cbBodyLocale), 1033);
  // 0x7777 is 30583 in decimal, the number the text shows.
  EXPECT_EQ(TFRM_NewVocab::LanguageText(0x7777), "Unknown language (30583)");
  EXPECT_EQ(AddDicExt("a.Dic"), "a.Dic");
  // A ".dic" ending in any letter case is kept, and ".dicx" is not that ending, so ".dic" is
  // appended.
  EXPECT_EQ(AddDicExt("a.dicx"), "a.dicx.dic");
}

TEST_F(DictionaryCommandsTest, CreateIsRefusedWithoutAFileNameAndCreatesNothing) {
  // The dictionary folder holds nothing, so the list starts empty.
  open(false);  // an empty folder
  OnModal<TFRM_NewVocab>([](TFRM_NewVocab* dialog) {
    dialog->eName->setText("");
    // OK with an empty name and file name must keep the dialog open and show exactly one box that
    // mentions the file name.
    dialog->bOk->click();  // refused: the dialog stays
    EXPECT_TRUE(dialog->isVisible());
    dialog->bCancel->click();
  });
  // The click starts the dialog's modal loop, and OnModal's timer runs inside it.
  main_->Controls().bNewBase->click();
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_NE(boxes_[0].find("file name"), std::string::npos);
  EXPECT_TRUE(listed().empty());
}

TEST_F(DictionaryCommandsTest, CreateEditAndDeleteThroughTheMainWindow) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  ASSERT_EQ(fileOf(main_->CurrentBase()), "a.dic");

  // Create: the new dictionary is listed, chosen and opened.
  OnModal<TFRM_NewVocab>([](TFRM_NewVocab* dialog) {
    Type(dialog->eName, "Mots");
    dialog->mDescription->setPlainText("French words");
    dialog->cbBodyLocale->setCurrentIndex(dialog->cbBodyLocale->findData(1036));
    dialog->bOk->click();
  });
  main_->Controls().bNewBase->click();
  // BaseChosen leads to the dictionary being opened later, so settle lets that run before the
  // checks.
  settle();
  EXPECT_EQ(listed(), (std::vector<std::string>{"a.dic", "Mots.dic"}));
  EXPECT_EQ(main_->Controls().cbBaseList->currentText(), "Mots.dic");
  ASSERT_EQ(fileOf(main_->CurrentBase()), "Mots.dic");
  EXPECT_EQ(main_->CurrentBase()->BodyLocale, 1036);
  EXPECT_EQ(main_->CurrentBase()->Description, u"French words");
  EXPECT_EQ(main_->Controls().lName->text(), "Mots");

  // Edit: the fixed fields cannot change; OK without a change keeps the
  // names (the service writes the header once for the bracket).
  settle();
  // The edit is expected to reopen the dictionary once even when nothing changed, so the count is
  // taken first.
  const int reopened = main_->CurrentBase()->ReopenCount;
  OnModal<TFRM_NewVocab>([](TFRM_NewVocab* dialog) {
    EXPECT_TRUE(dialog->eFileName->isReadOnly());
    EXPECT_FALSE(dialog->cbTitleLocale->isVisible());
    EXPECT_EQ(dialog->eBodyLocale->text().toStdString().find("French"), 0U);
    EXPECT_FALSE(dialog->chCompressEntries->isEnabled());
    EXPECT_EQ(dialog->bOk->text(), "Update");
    dialog->bOk->click();
  });
  main_->Controls().bEditBase->click();
  settle();
  EXPECT_EQ(main_->CurrentBase()->ReopenCount, reopened + 1);
  EXPECT_EQ(main_->CurrentBase()->Name, u"Mots");
  EXPECT_EQ(main_->CurrentBase()->Description, u"French words");
  OnModal<TFRM_NewVocab>([](TFRM_NewVocab* dialog) {
    dialog->eShortName->setText("FR");
    dialog->bOk->click();
  });
  main_->Controls().bEditBase->click();
  EXPECT_EQ(main_->CurrentBase()->ShortName, u"FR");
  EXPECT_EQ(main_->Controls().lShortName->text(), "FR");

  // Delete of the last item chooses the new last one.
  answer_ = IDNO;
  main_->Controls().bDeleteBase->click();
  EXPECT_EQ(listed().size(), 2U);
  answer_ = IDYES;
  // Mots.dic is row 1 of two. After removing it the count is 1, so min(0, 1) chooses row 0, a.dic,
  // which is then opened.
  main_->Controls().bDeleteBase->click();
  settle();
  EXPECT_EQ(listed(), (std::vector<std::string>{"a.dic"}));
  EXPECT_EQ(fileOf(main_->CurrentBase()), "a.dic");
  EXPECT_FALSE(std::filesystem::exists(env_.DicFolder() + "/Mots.dic"));
}

TEST_F(DictionaryCommandsTest, AFailedDeleteOpensTheDictionaryAgain) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  // Another reader holds the file open, so the service refuses to delete it.
  TVocabBaseSet* other = main_->Session().Client()->VocabMan->NewBaseSet();
  other->OpenBase(u"a.dic");
  main_->Controls().bDeleteBase->click();
  settle();
  EXPECT_EQ(listed(), (std::vector<std::string>{"a.dic"}));
  EXPECT_EQ(fileOf(main_->CurrentBase()), "a.dic");
  ASSERT_EQ(boxes_.size(), 2U) << "the question, then the service's error once";
  EXPECT_EQ(boxes_[1].rfind("Dicorum: ", 0), 0U);
  EXPECT_TRUE(std::filesystem::exists(env_.DicFolder() + "/a.dic"));
  // Freed after the checks, so the file stayed held while the delete was tried.
  main_->Session().Client()->VocabMan->FreeBaseSet(other);
}

// --- Pending updates -------------------------------------------------------

TEST_F(DictionaryCommandsTest, TheLastCommandForATitleWinsAndAnEmptyCompileRebuildsNothing) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  // "cherry" and "Cherry" are expected as two titles. "apple" is updated and then deleted, and
  // only the delete must remain, with an empty body.
  typeTitle("cherry");
  setSource("first");
  main_->Controls().bNewWord->click();
  typeTitle("Cherry");
  setSource("second");
  main_->Controls().bNewWord->click();
  typeTitle("apple");
  setSource("green");
  main_->Controls().bUpdateWord->click();
  main_->Controls().bDeleteWord->click();
  TFRM_Updates* updates = main_->Entries().UpdatesWindow();
  ASSERT_NE(updates, nullptr);
  ASSERT_EQ(updates->Count(), 3);
  // Items are expected in the window's title order: apple, Cherry, cherry.
  EXPECT_EQ(main_->Updates().Item(0).Title, u"apple");
  EXPECT_EQ(main_->Updates().Item(0).Kind, ukDelete);
  EXPECT_TRUE(main_->Updates().Item(0).Body.empty());
  EXPECT_EQ(main_->Updates().Item(1).Title, u"Cherry");
  EXPECT_EQ(main_->Updates().Item(1).Body.find(u"second"), 0U);
  EXPECT_EQ(main_->Updates().Item(2).Title, u"cherry");

  // Removing every item: nothing is rebuilt, the window goes.
  const int reopened = main_->CurrentBase()->ReopenCount;
  // Row 0 is removed three times, since each removal moves the next item up.
  for (int i = 0; i < 3; ++i) {
    updates->lvUpdates->setCurrentRow(0);
    updates->bRemove->click();
  }
  EXPECT_TRUE(main_->Entries().UpdatesWindow() == nullptr);
  EXPECT_TRUE(main_->Controls().pVocabList->isEnabled());
  // An unchanged ReopenCount shows that the dictionary was not rebuilt.
  EXPECT_EQ(main_->CurrentBase()->ReopenCount, reopened);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DictionaryCommandsTest, StopDuringTheRebuildKeepsTheDictionaryAndTheUpdates) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  typeTitle("cherry");
  setSource("red");
  main_->Controls().bNewWord->click();
  // "Stop" is clicked as soon as the progress window shows the rebuild.
  QTimer stopper;
  // Polling at 0 ms clicks the progress window's button as soon as that window exists.
  QObject::connect(&stopper, &QTimer::timeout, [] {
    if (ProgressWindow() != nullptr) ProgressWindow()->Button1->click();
  });
  stopper.start(0);
  main_->Entries().UpdatesWindow()->bCompile->click();
  stopper.stop();
  // Nothing was applied, so nothing typed is gone: the update still waits.
  ASSERT_NE(main_->Entries().UpdatesWindow(), nullptr);
  ASSERT_EQ(main_->Updates().Count(), 1);
  EXPECT_EQ(main_->Updates().Item(0).Title, u"cherry");
  EXPECT_TRUE(boxes_.empty()) << "a stop is no error";
  settle();
  typeTitle("cherry");
  // New is enabled because cherry was never added. Delete on apple is enabled because apple is
  // still in the dictionary.
  EXPECT_TRUE(main_->Controls().bNewWord->isEnabled()) << "cherry is not in the dictionary";
  typeTitle("apple");
  EXPECT_TRUE(main_->Controls().bDeleteWord->isEnabled());
}

// A person's whole way: a new dictionary, three entries, one edited, one
// deleted, applied, and read back by scrivano-cli.
TEST_F(DictionaryCommandsTest, ANewDictionaryEditedByHandReadsBackExactly) {
  // The dictionary is created from the dialog alone, and its file name follows the typed name.
  open(false);  // an empty folder
  OnModal<TFRM_NewVocab>([](TFRM_NewVocab* dialog) {
    Type(dialog->eName, "hand");
    dialog->bOk->click();
  });
  main_->Controls().bNewBase->click();
  settle();
  ASSERT_EQ(fileOf(main_->CurrentBase()), "hand.dic");
  const std::vector<std::pair<QString, QString>> entries = {
      {"one", "<g>num</g> uno"}, {"two", "<g>num</g> due"}, {"three", "<g>num</g> tre"}};
  for (const auto& [title, body] : entries) {
    typeTitle(title);
    setSource(body);
    main_->Controls().bNewWord->click();
  }
  // The first Compile adds all three entries and closes the window. The second Compile applies the
  // edit and the delete.
  main_->Entries().UpdatesWindow()->bCompile->click();
  ASSERT_TRUE(main_->Entries().UpdatesWindow() == nullptr);
  typeTitle("two");
  setSource("<g>num</g> zwei");
  main_->Controls().bUpdateWord->click();
  typeTitle("three");
  main_->Controls().bDeleteWord->click();
  main_->Entries().UpdatesWindow()->bCompile->click();
  ASSERT_TRUE(main_->Entries().UpdatesWindow() == nullptr);
  EXPECT_TRUE(boxes_.empty());

  // The dictionary is read back through the command-line tool, outside the editor.
  const TRunResult dump = RunCli({"dump", "hand.dic"}, true);
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  std::string out = dump.Out;
  // CR characters are dropped so the expected texts can use \n alone.
  std::erase(out, '\r');
  EXPECT_NE(out.find("<title>one</title>\n<body><gram>num</gram>\nuno</body>"), std::string::npos)
      << out;
  EXPECT_NE(out.find("<title>two</title>\n<body><gram>num</gram>\nzwei</body>"), std::string::npos);
  // "three" was deleted and "due" replaced by "zwei", so neither may appear in the dump.
  EXPECT_EQ(out.find("three"), std::string::npos);
  EXPECT_EQ(out.find("due"), std::string::npos);
}

// --- Compile command and show-entry ----------------------------------------

TEST_F(DictionaryCommandsTest, CompileNamesTheDictionaryAfterTheSourceAndNeedsLanguages) {
  open(false);  // an empty folder
  const std::string folder = env_.Data() + "/src";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/nameless.qds", Source("", kEntries));
  WriteFile(folder + "/nolang.qds", Source("nolang.dic", kEntries, ""));
  const auto compileFile = [&](const std::string& name) {
    // The file dialog is driven by selecting the file and invoking accept by name, so the menu
    // command compiles it as if the person had chosen it.
    OnModal<QFileDialog>([&, name](QFileDialog* dialog) {
      dialog->selectFile(QString::fromStdString(folder + "/" + name));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    main_->Controls().miCompile->trigger();
  };
  // The dialog opens in this folder, and the compile is expected to store the same folder again.
  Settings().SourceDir = QString::fromStdString(folder + "/");
  compileFile("nameless.qds");
  EXPECT_TRUE(std::filesystem::exists(env_.DicFolder() + "/nameless.dic"));
  EXPECT_EQ(Settings().SourceDir.toStdString(), folder + "/");
  EXPECT_TRUE(boxes_.empty());
  // Called directly, past the file dialog, with a source that has no title language.
  main_->Vocab().CompileFile(QString::fromStdString(folder + "/nolang.qds"));
  ASSERT_EQ(boxes_.size(), 1U);
  // One error box and no remaining progress window, and no file is made.
  EXPECT_EQ(boxes_[0], "Scrivano: You must specify Title Language.");
  EXPECT_FALSE(std::filesystem::exists(env_.DicFolder() + "/nolang.dic"));
  EXPECT_EQ(ProgressWindow(), nullptr);
}

TEST_F(DictionaryCommandsTest, ShowEntryFromAnotherProgramChoosesTheDictionaryAndTheTitle) {
  compile("a.qds", Source("a.dic", kEntries));
  compile("b.qds", Source("b.dic", "<entry><title>cat</title><body>pet</body></entry>\r\n"));
  open();
  ASSERT_EQ(fileOf(main_->CurrentBase()), "a.dic");
  TVocabBase* first = main_->CurrentBase();
  const auto showEntry = [&](const std::string& file, const std::string& title) {
    const TRunResult run = RunCli({"show-entry", file, title}, true);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    settle();
  };
  // The dictionary already open: only the current title changes.
  showEntry("a.dic", "bear");  // the chosen dictionary: only the title moves
  EXPECT_EQ(main_->CurrentBase(), first);
  EXPECT_EQ(main_->Cursor()->Title, u"bear");
  EXPECT_EQ(main_->Controls().cbWordList->Text, u"bear");
  // An unknown file: neither the dictionary nor the title changes.
  showEntry("nothere.dic", "apple");  // unknown file: nothing changes
  EXPECT_EQ(main_->CurrentBase(), first);
  EXPECT_EQ(main_->Cursor()->Title, u"bear");
  // "B.DIC" is expected to choose b.dic whatever the letter case.
  showEntry("B.DIC", "cat");
  EXPECT_EQ(fileOf(main_->CurrentBase()), "b.dic");
  EXPECT_EQ(main_->Cursor()->Title, u"cat");
  // A title that is missing leaves the cursor where the service's seek puts it, here at the end of
  // the list.
  showEntry("a.dic", "bz");  // a missing title: where the service's seek puts it
  EXPECT_EQ(fileOf(main_->CurrentBase()), "a.dic");
  EXPECT_TRUE(main_->Cursor()->AtEnd) << "bz sorts after every title of a.dic";
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
