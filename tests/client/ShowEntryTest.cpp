// The editor's callback object, called by another program: scrivano-cli's
// show-entry finds the editor's window by its title and calls ShowEntry.
#include <string>
#include <vector>

#include "client/EditorServerUnit.h"
#include "gtest/gtest.h"
#include "platform/MessageBox.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

// Stands for the editor's main window: records requests and refuses one file.
struct EditorProbe {
  // Each call's file and title in arrival order; each case clears it, so exactly one entry means
  // one call per CLI run.
  std::vector<std::pair<std::string, std::u16string>> Requests;
  void OnShowEntry(TNotifyObject* sender, const std::string& file, const std::u16string& title) {
    EXPECT_NE(sender, nullptr);
    Requests.emplace_back(file, title);
    // This throw stands for the editor's failure: the second test expects its text in this
    // process's message box and in the CLI's standard error.
    if (file == "broken.dic") throw Exception("Cannot show broken.dic");
  }
};

class CliShowEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each box's text and answers IDOK at once, so no box waits for a user; TearDown
    // removes the handler.
    SetMessageBoxHandler([this](HWND, const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }
  // Gives the test its own runtime and data folders, so the CLI can reach only this process's
  // editor window.
  TIsolatedEnv env_;
  std::vector<std::string> boxes_;
};

TEST_F(CliShowEntryTest, RequestReachesTheEditorWithFileAndTitle) {
  TEditorServer server;
  EditorProbe probe;
  server.OnShowEntry = MakeMethod<&EditorProbe::OnShowEntry>(&probe);
  EXPECT_EQ(FindWindow("STATIC", kEditorWindowTitle), server.Handle);

  // A title passed as UTF-8 on the command line arrives as UTF-16, e.g. "яблоко" becomes
  // u"яблоко"; an empty title arrives empty.
  struct Case {
    std::string File, Title;
    std::u16string Expected;
  } cases[] = {
      {"sample.dic", "apple", u"apple"},
      {"sample.dic", "яблоко", u"яблоко"},
      {"unknown.dic", "", u""},  // the editor ignores it; the caller gets a normal answer
  };
  for (const Case& c : cases) {
    probe.Requests.clear();
    // This process is the peer the CLI calls, so it must answer link messages while waiting.
    const TRunResult run = RunCli({"show-entry", c.File, c.Title}, /*pumpLink=*/true);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(probe.Requests.size(), 1u);
    EXPECT_EQ(probe.Requests[0].first, c.File);
    EXPECT_EQ(probe.Requests[0].second, c.Expected);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CliShowEntryTest, ErrorOfTheEditorIsShownThereAndReported) {
  TEditorServer server;
  EditorProbe probe;
  server.OnShowEntry = MakeMethod<&EditorProbe::OnShowEntry>(&probe);
  const TRunResult run = RunCli({"show-entry", "broken.dic", "x"}, /*pumpLink=*/true);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Cannot show broken.dic"), std::string::npos) << run.Err;
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Cannot show broken.dic");
}

TEST_F(CliShowEntryTest, WithoutAnEditorTheCallerSaysSo) {
  // No TEditorServer exists here, so no window carries the editor's title.
  const TRunResult run = RunCli({"show-entry", "sample.dic", "apple"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("No running editor was found"), std::string::npos) << run.Err;
}

}  // namespace
