// The session's rules against the real Dicorum, with more than one actor:
// another program's request while updates wait or a dialog or question holds
// the dictionary, windows closed during a rebuild, a refused update among
// good ones, the service dying or going silent, and the guard that no event
// loop runs inside a link call.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "controls/BaseList.h"
#include "controls/WordComboBox.h"
#include "editor/MainForm.h"
#include "editor/NewVocab.h"
#include "editor/Progress.h"
#include "editor/Session.h"
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "editor/tests/MainWindowFixture.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/QtLinkHook.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

std::string Source(const std::string& fileName, const std::string& entries) {
  return "<dictionary><info><filename>" + fileName + "</filename><name>Words " + fileName +
         "</name><titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>\r\n" +
         entries + "</data></dictionary>\r\n";
}

constexpr char kEntries[] =
    "<entry><title>apple</title><body>fruit</body></entry>\r\n"
    "<entry><title>bear</title><body>animal</body></entry>\r\n";

std::string FileOf(TVocabBase* base) { return base == nullptr ? "" : base->GetFileName(); }

class SessionTest : public TMainWindowFixture {
 protected:
  void twoDictionaries() {
    compile("a.qds", Source("a.dic", kEntries));
    compile("b.qds", Source("b.dic", "<entry><title>cat</title><body>pet</body></entry>\r\n"));
  }

  // Another program asks the editor to show an entry; returns once the
  // editor has taken the request (it answers from inside the link call).
  void requestFromAnotherProgram(const std::string& file, const std::string& title) {
    TChild cli({BinDir() + "/scrivano-cli", "show-entry", file, title});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_->Session().RequestWaiting(); }, 10000));
    EXPECT_EQ(cli.Finish().ExitCode, 0);
  }

  void pendingInsert(const QString& title, const QString& body) {
    typeTitle(title);
    setSource(body);
    main_->Controls().bNewWord->click();
  }

  std::string dump(const std::string& dic) {
    const TRunResult run = RunCli({"dump", dic}, true);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
  }
};

TEST_F(SessionTest, ARequestForAnotherDictionaryWaitsUntilThePendingUpdatesAreApplied) {
  twoDictionaries();
  open();
  ASSERT_EQ(FileOf(main_->CurrentBase()), "a.dic");
  pendingInsert("zebra", "stripes");
  requestFromAnotherProgram("b.dic", "cat");
  settle();
  EXPECT_EQ(FileOf(main_->CurrentBase()), "a.dic") << "the updates keep their dictionary";
  EXPECT_EQ(main_->Controls().cbBaseList->currentText(), "a.dic");

  main_->Entries().UpdatesWindow()->bCompile->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileOf(main_->CurrentBase()) == "b.dic"; }, 5000));
  settle();
  EXPECT_EQ(main_->Cursor()->Title, u"cat");
  EXPECT_NE(dump("a.dic").find("zebra"), std::string::npos);
  EXPECT_EQ(dump("b.dic").find("zebra"), std::string::npos);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SessionTest, TheEditDialogHoldsTheDictionaryItNames) {
  twoDictionaries();
  open();
  QTimer::singleShot(0, [this] {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    auto* dialog = qobject_cast<TFRM_NewVocab*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    requestFromAnotherProgram("b.dic", "cat");
    dialog->eName->setText("Renamed");
    dialog->bOk->click();
  });
  main_->Controls().bEditBase->click();
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileOf(main_->CurrentBase()) == "b.dic"; }, 5000));
  EXPECT_NE(dump("a.dic").find("Renamed"), std::string::npos);
  EXPECT_EQ(dump("b.dic").find("Renamed"), std::string::npos);
}

TEST_F(SessionTest, TheDeleteQuestionHoldsTheDictionaryItDeletes) {
  twoDictionaries();
  open();
  SetMessageBoxHandler([this](HWND, const std::string& text, const std::string& caption, unsigned) {
    boxes_.push_back(caption + ": " + text);
    // A modal question runs the loop: another program's request comes in.
    if (text.find("delete base") != std::string::npos) requestFromAnotherProgram("b.dic", "cat");
    return IDYES;
  });
  main_->Controls().bDeleteBase->click();
  settle();
  EXPECT_FALSE(std::filesystem::exists(env_.Data() + "/Dic/a.dic"));
  EXPECT_TRUE(std::filesystem::exists(env_.Data() + "/Dic/b.dic"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileOf(main_->CurrentBase()) == "b.dic"; }, 5000));
}

TEST_F(SessionTest, ClosingTheWindowsDuringTheRebuildIsRefusedAndTheUpdatesApply) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  pendingInsert("zebra", "stripes");
  QPointer<TFRM_Updates> updates = main_->Entries().UpdatesWindow();
  bool tried = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (ProgressWindow() == nullptr || tried) return;
    tried = true;
    if (!updates.isNull()) updates->close();
    main_->close();
  });
  closer.start(0);
  updates->bCompile->click();
  closer.stop();
  EXPECT_TRUE(tried);
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(main_->Updates().Empty());
  EXPECT_NE(dump("a.dic").find("zebra"), std::string::npos);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SessionTest, ARefusedUpdateStaysPendingWithItsReasonAndTheOthersApply) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  pendingInsert("zebra", "stripes");
  // Longer than a title may be: only the service can tell, at Apply.
  main_->Updates().Add(std::u16string(2100, u'x'), ukInsert, u"long");
  ASSERT_EQ(main_->Updates().Count(), 2);
  main_->Entries().UpdatesWindow()->bCompile->click();
  ASSERT_EQ(main_->Updates().Count(), 1);
  EXPECT_EQ(main_->Updates().Item(0).Title.size(), 2100U);
  EXPECT_FALSE(main_->Updates().Item(0).Refusal.empty());
  ASSERT_NE(main_->Entries().UpdatesWindow(), nullptr) << "the window shows what stays";
  EXPECT_FALSE(main_->Controls().pVocabList->isEnabled());
  EXPECT_NE(dump("a.dic").find("zebra"), std::string::npos);
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_NE(boxes_[0].find("could not be applied"), std::string::npos);
}

TEST_F(SessionTest, InsertRefusesTitlesThatNoDictionaryCouldHold) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  struct Case {
    QString title;
    const char* says;
  };
  const Case cases[] = {
      {QString::fromUtf8("Nul") + QChar(0) + "Titel", "U+0000"},
      {QString::fromUtf8("tab\tin"), "U+0009"},
      {QString::fromUtf8("Жук"), "\"Ж\""},  // a code page 1252 dictionary
  };
  for (const Case& c : cases) {
    boxes_.clear();
    main_->Controls().cbWordList->SetText(
        std::u16string(reinterpret_cast<const char16_t*>(c.title.utf16()),
                       static_cast<size_t>(c.title.size())),
        true);
    settle();
    setSource("body");
    main_->Entries().EntryCommand(ukInsert);
    EXPECT_TRUE(main_->Updates().Empty()) << c.title.toStdString();
    ASSERT_EQ(boxes_.size(), 1U) << c.title.toStdString();
    EXPECT_NE(boxes_[0].find(c.says), std::string::npos) << boxes_[0];
  }
}

// What the service would refuse at Apply is refused at Insert and Update,
// with its reason, and nothing becomes pending.
TEST_F(SessionTest, InsertAndUpdateAskTheServiceWhatItWouldRefuse) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  struct Case {
    std::u16string title;
    const char* body;  // UTF-8
    TUpdateKind kind;
  };
  const Case cases[] = {
      {std::u16string(2100, u'x'), "long", ukInsert},    // a title too long
      {u"zebra", "stripes \xF0\x9F\x98\x80", ukInsert},  // an emoji in the body
      {u"apple", "red \xF0\x9F\x98\x80", ukUpdate},      // the same in an update
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    boxes_.clear();
    main_->Controls().cbWordList->SetText(c.title, true);
    settle();
    setSource(QString::fromUtf8(c.body));
    main_->Entries().EntryCommand(c.kind);
    EXPECT_TRUE(main_->Updates().Empty());
    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_NE(boxes_[0].find("would refuse this entry"), std::string::npos) << boxes_[0];
    // The refused source stays typed; the next title must not ask about it.
    main_->Views().DiscardTyping();
  }
  // A sound entry still goes through.
  boxes_.clear();
  main_->Controls().cbWordList->SetText(u"zebra", true);
  settle();
  setSource("stripes");
  main_->Entries().EntryCommand(ukInsert);
  EXPECT_EQ(main_->Updates().Count(), 1);
}

TEST_F(SessionTest, AnInsertOfATitleAnotherClientWroteMeanwhileAsksFirst) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  typeTitle("zebra");
  EXPECT_TRUE(main_->Controls().bNewWord->isEnabled());
  // Another client writes zebra (a command-line compile of a new a.dic).
  const std::string path = env_.Data() + "/a2.qds";
  WriteFile(path,
            Source("a.dic", std::string(kEntries) +
                                "<entry><title>zebra</title><body>theirs</body></entry>\r\n"));
  ASSERT_EQ(RunCli({"compile", path}, true).ExitCode, 0);
  boxes_.clear();
  typeSource(" mine");
  answer_ = IDNO;
  main_->Controls().bNewWord->click();
  EXPECT_TRUE(main_->Updates().Empty());
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().find("by now"), std::string::npos) << boxes_.back();
}

TEST_F(SessionTest, TypedSourceIsNotThrownAwayWithoutAsking) {
  twoDictionaries();
  open();
  typeTitle("apple");
  typeSource(" and more");
  const auto source = [&] { return main_->Controls().reSource->toPlainText(); };
  // Another title: "No" keeps the typing and takes the list back.
  answer_ = IDNO;
  main_->Controls().cbWordList->SetText(u"bear", true);
  settle();
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_NE(boxes_[0].find("discard"), std::string::npos) << boxes_[0];
  EXPECT_EQ(main_->Controls().cbWordList->Text, u"apple");
  EXPECT_TRUE(source().contains("and more"));
  // Another program's request: the same question, the same answer.
  requestFromAnotherProgram("b.dic", "cat");
  settle();
  EXPECT_EQ(boxes_.size(), 2U);
  EXPECT_EQ(FileOf(main_->CurrentBase()), "a.dic");
  EXPECT_TRUE(source().contains("and more"));
  // "Yes" lets the title change.
  answer_ = IDYES;
  main_->Controls().cbWordList->SetText(u"bear", true);
  settle();
  EXPECT_EQ(main_->Controls().cbWordList->Text, u"bear");
  EXPECT_TRUE(source().contains("animal"));
}

TEST_F(SessionTest, AnotherClientsRebuildRefreshesTheShownEntry) {
  compile("a.qds", Source("a.dic", kEntries));
  open();
  typeTitle("apple");
  ASSERT_TRUE(main_->Controls().reEntry->toPlainText().contains("fruit"));
  const std::string path = env_.Data() + "/a2.qds";
  WriteFile(path,
            Source("a.dic", "<entry><title>apple</title><body>green fruit</body></entry>\r\n"));
  ASSERT_EQ(RunCli({"compile", path}, true).ExitCode, 0);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return main_->Controls().reEntry->toPlainText().contains("green"); }, 5000));
  EXPECT_TRUE(boxes_.empty());
}

// The service dies: the window still closes and its settings are saved.
TEST(SessionDeathTest, ClosingAfterTheServiceDiedEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TIsolatedEnv env;
        const pid_t service = StartServiceStaying();
        SetMessageBoxHandler(
            [](HWND, const std::string&, const std::string&, unsigned) { return IDOK; });
        TQtLinkHook hook;
        {
          TFRM_Main main(BinDir() + "/editor_forms_test");
          main.show();
          ::kill(service, SIGKILL);
          ::waitpid(service, nullptr, 0);
        }
        // Straight out, as the editor leaves after a lost link: the leak
        // check of a normal exit would see the libraries' caches.
        std::fflush(nullptr);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// The service is alive but does not answer: the editor asks, and "No" ends it
// as a lost link does.
TEST(SessionDeathTest, ASilentServiceIsAskedAboutAndLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body anew: the folder reaches it through the
  // environment.
  if (std::getenv("SCRIVANO_TEST_FOLDER") == nullptr)
    ::setenv("SCRIVANO_TEST_FOLDER", MakeTempDir("scrivano-silent").c_str(), 1);
  const std::string pidFile = std::string(std::getenv("SCRIVANO_TEST_FOLDER")) + "/pid";
  EXPECT_EXIT(
      {
        TIsolatedEnv env;
        static pid_t service = StartServiceStaying();
        WriteFile(pidFile, std::to_string(service));
        SetMessageBoxHandler(
            [](HWND, const std::string& text, const std::string& caption, unsigned) {
              std::fprintf(stderr, "box %s: %s\n", caption.c_str(), text.c_str());
              // The stopped service holds this test's pipes: it goes with
              // the editor.
              if (text.find("breaked") != std::string::npos) ::kill(service, SIGKILL);
              return IDNO;
            });
        TEditorSession::SilentServiceMs = 1000;
        TQtLinkHook hook;
        TFRM_Main main(BinDir() + "/editor_forms_test");
        main.show();
        ::kill(service, SIGSTOP);
        try {
          main.Session().BaseSet()->GetFileList();
        } catch (const std::exception&) {
        }
        QTest::qWait(30000);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "box Dicorum: Dicorum does not answer");
  const pid_t stopped = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
  ::kill(stopped, SIGKILL);
  RemoveTree(std::filesystem::path(pidFile).parent_path().string());
  ::unsetenv("SCRIVANO_TEST_FOLDER");
}

// The service dies with updates pending: they are offered as a source file
// that compiles back into the entries.
TEST(SessionDeathTest, ALostLinkOffersThePendingUpdatesAsASourceFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TIsolatedEnv env;
  // The child runs this body anew: the folder reaches it through the
  // environment.
  if (std::getenv("SCRIVANO_TEST_FOLDER") == nullptr)
    ::setenv("SCRIVANO_TEST_FOLDER", MakeTempDir("scrivano-saved").c_str(), 1);
  const std::string folder = std::getenv("SCRIVANO_TEST_FOLDER");
  {
    const std::string path = env.Data() + "/a.qds";
    WriteFile(path, Source("a.dic", kEntries));
    ASSERT_EQ(RunCli({"compile", path}).ExitCode, 0);
    ASSERT_TRUE(WaitServiceGone());
  }
  EXPECT_EXIT(
      {
        const pid_t service = StartServiceStaying();
        SetMessageBoxHandler(
            [](HWND, const std::string& text, const std::string& caption, unsigned) {
              std::fprintf(stderr, "box %s: %s\n", caption.c_str(), text.c_str());
              return IDYES;
            });
        Settings().SourceDir = QString::fromStdString(folder);
        TQtLinkHook hook;
        TFRM_Main main(BinDir() + "/editor_forms_test");
        main.show();
        if (!QTest::qWaitFor([&] { return main.CurrentBase() != nullptr; }, 10000)) std::exit(4);
        main.Updates().Add(u"zebra", ukInsert, u"stripes\u00a0wide");
        main.Updates().Add(u"apple", ukDelete, u"");
        ::kill(service, SIGKILL);
        QTest::qWait(30000);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "saved in");
  std::string saved;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".qds") saved = entry.path().string();
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(RunCli({"compile", saved}).ExitCode, 0);
  const TRunResult lookup = RunCli({"lookup", "-d", "a-pending.dic", "zebra"});
  EXPECT_EQ(lookup.ExitCode, 0) << lookup.Err;
  EXPECT_NE(lookup.Out.find("stripes"), std::string::npos) << lookup.Out;
  RemoveTree(folder);
  ::unsetenv("SCRIVANO_TEST_FOLDER");
}

// An event loop inside a link call is a fault that the guard reports loudly.
LRESULT RunsTheLoop(HWND, UINT, WPARAM, LPARAM) {
  QObject target;
  QCoreApplication::postEvent(&target, new QEvent(static_cast<QEvent::Type>(QEvent::User + 7)));
  QCoreApplication::processEvents();
  return 0;
}

TEST(LinkGuardDeathTest, AnEventLoopInsideALinkCallFailsLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TLinkGuard::SetFatal(true);
        TQtLinkHook hook;
        const HWND window = CreateWindow(kStaticClass, "", RunsTheLoop);
        SendMessage(window, WM_USER, 0, 0);
      },
      "handled inside a link call");
}

TEST(LinkGuard, TheProgressWindowAloneRunsInsideALinkCallAndTheRestWaits) {
  TLinkGuard::SetFatal(true);
  TQtLinkHook hook;
  static QObject* allowed;
  static QObject* other;
  static int seen;
  QObject allowedObject, otherObject;
  allowed = &allowedObject;
  other = &otherObject;
  seen = 0;
  struct Counter : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::User + 9 && (watched == allowed || watched == other)) ++seen;
      return false;
    }
  } counter;
  allowedObject.installEventFilter(&counter);
  otherObject.installEventFilter(&counter);
  const HWND window = CreateWindow(kStaticClass, "", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    QCoreApplication::postEvent(allowed, new QEvent(static_cast<QEvent::Type>(QEvent::User + 9)));
    QCoreApplication::postEvent(other, new QEvent(static_cast<QEvent::Type>(QEvent::User + 9)));
    const TLinkGuard::TAllow allow(allowed);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    return seen;
  });
  EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 1) << "only the allowed window's event ran";
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, 2) << "the other one ran after the call";
  DestroyWindow(window);
}

}  // namespace
