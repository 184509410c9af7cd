// The fixture of the main window's tests: private folders, a recording
// message box, dictionaries compiled by scrivano-cli, and the main window on
// the real Dicorum, driven with keys.
#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <memory>
#include <string>
#include <vector>

#include "controls/QuietControls.h"
#include "controls/WordComboBox.h"
#include "editor/MainForm.h"
#include "editor/Settings.h"
#include "platform/MessageBox.h"
#include "platform/QtLinkHook.h"
#include "tests/client/TestSupport.h"

class TMainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetMessageBoxHandler(
        [this](HWND, const std::string& text, const std::string& caption, unsigned) {
          boxes_.push_back(caption + ": " + text);
          return answer_;
        });
    Settings() = TSettings{};
  }
  void TearDown() override {
    main_.reset();
    SetMessageBoxHandler(previous_);
    EXPECT_TRUE(test_support::WaitServiceGone());
  }

  // Compiles a source (written to the data folder as `name`) with
  // scrivano-cli, before the window opens.
  void compile(const std::string& name, const std::string& text) {
    const std::string path = env_.Data() + "/" + name;
    test_support::WriteFile(path, text);
    ASSERT_EQ(test_support::RunCli({"compile", path}).ExitCode, 0);
    ASSERT_TRUE(test_support::WaitServiceGone());
  }

  // Opens the main window, active, and lets it show its first entry.
  void open(bool withDictionary = true) {
    main_ = std::make_unique<TFRM_Main>(test_support::BinDir() + "/editor_forms_test");
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    if (withDictionary) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return main_->CurrentBase() != nullptr; }));
    }
    settle();
  }

  // Lets the posted events run until the entry has been shown again.
  void settle() {
    QSignalSpy shown(main_.get(), &TFRM_Main::EntryShown);
    if (!shown.wait(300)) QCoreApplication::processEvents();
  }

  // Types a title into the title list's edit, replacing its text.
  void typeTitle(const QString& text) {
    main_->Controls().cbWordList->Edit->setFocus();
    main_->Controls().cbWordList->Edit->selectAll();
    QSignalSpy shown(main_.get(), &TFRM_Main::EntryShown);
    QTest::keyClicks(main_->Controls().cbWordList->Edit, text);
    ASSERT_TRUE(shown.wait(5000));
    settle();
  }

  // Types at the end of the source view, as a user would.
  void typeSource(const QString& text) {
    main_->Controls().reSource->setFocus();
    main_->Controls().reSource->moveCursor(QTextCursor::End);
    QTest::keyClicks(main_->Controls().reSource, text);
  }

  // Replaces the whole source (a paste over a selection).
  void setSource(const QString& text) {
    main_->Controls().reSource->selectAll();
    main_->Controls().reSource->insertPlainText(text);
  }

  test_support::TIsolatedEnv env_;
  TQtLinkHook hook_;
  std::unique_ptr<TFRM_Main> main_;
  std::vector<std::string> boxes_;
  int answer_ = IDYES;
  TMessageBoxHandler previous_;
};
