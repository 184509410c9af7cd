// Windows, posted and sent messages, timers and the message box, in one
// process (messages between processes are tested with the link).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

namespace {

// A runtime folder of this test process alone.
class PrivateRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/dicorum-platformtest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
};
auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

std::vector<std::string> g_log;

LRESULT LogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 99) throw Exception("handler failed");
  g_log.push_back(Format("%u:%ld:%ld", msg, static_cast<long>(wParam), static_cast<long>(lParam)));
  return wParam + lParam;
}

// Runs the loop until WM_QUIT; returns the exit code.
int RunLoop() {
  MSG msg;
  while (GetMessage(msg)) DispatchMessage(msg);
  return static_cast<int>(msg.wParam);
}

TEST(Messages, PostedMessagesRunInOrderAndQuitComesLast) {
  g_log.clear();
  HWND w = CreateWindow("STATIC", "", LogProc);
  EXPECT_GT(w, 0);
  EXPECT_TRUE(IsLocalWindow(w));
  EXPECT_TRUE(PostMessage(w, WM_USER, 1, 2));
  PostQuitMessage(5);
  EXPECT_TRUE(PostMessage(w, WM_USER + 1, 3, 4));
  EXPECT_TRUE(PostMessage(0, WM_USER + 2, 0, 0));  // for the loop, no window
  EXPECT_EQ(RunLoop(), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"1024:1:2", "1025:3:4"}));
  // Sent messages run at once and answer.
  EXPECT_EQ(SendMessage(w, WM_USER, 40, 2), 42);
  EXPECT_FALSE(InSendMessageFromPeer());
  // An exception leaves through whoever delivered the message.
  EXPECT_THROW(SendMessage(w, WM_USER + 99, 0, 0), Exception);
  ASSERT_TRUE(PostMessage(w, WM_USER + 99, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg));
  EXPECT_THROW(DispatchMessage(msg), Exception);
  EXPECT_FALSE(PeekMessage(msg));
  DestroyWindow(w);
}

int g_windowless_ticks = 0;
uintptr_t g_windowless_id = 0;
void WindowlessTick(HWND window, UINT msg, uintptr_t id, uint32_t) {
  EXPECT_EQ(window, 0);
  EXPECT_EQ(msg, WM_TIMER);
  EXPECT_EQ(id, g_windowless_id);
  if (++g_windowless_ticks == 3) {
    KillTimer(0, id);
    PostQuitMessage(0);
  }
}

TEST(Messages, TimersWithAndWithoutAWindow) {
  g_windowless_ticks = 0;
  g_windowless_id = SetTimer(0, 0, 1, WindowlessTick);
  EXPECT_NE(g_windowless_id, 0u);
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(g_windowless_ticks, 3);
  EXPECT_EQ(NextTimerTimeout(), -1);

  g_log.clear();
  HWND w = CreateWindow("STATIC", "", LogProc);
  EXPECT_EQ(SetTimer(w, 2, 1), 2u);
  EXPECT_EQ(SetTimer(w, 2, 1), 2u);  // the same timer, restarted
  MSG msg;
  ASSERT_TRUE(GetMessage(msg));
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 2);
  DispatchMessage(msg);
  EXPECT_EQ(g_log, std::vector<std::string>{"275:2:0"});
  EXPECT_TRUE(KillTimer(w, 2));
  EXPECT_FALSE(KillTimer(w, 2));
  EXPECT_EQ(SetTimer(123456789, 2, 1), 0u);  // not a window of ours
  DestroyWindow(w);
}

TEST(Messages, ADestroyedWindowIsGoneForGood) {
  g_log.clear();
  HWND w = CreateWindow("STATIC", "MessagesTestWindow", LogProc);
  SetTimer(w, 7, 1);
  PostMessage(w, WM_USER, 1, 1);
  EXPECT_EQ(FindWindow("STATIC", "MessagesTestWindow"), w);
  EXPECT_EQ(FindWindow("EDIT", "MessagesTestWindow"), 0);
  EXPECT_EQ(FindWindow("STATIC", "MessagesTestWindo"), 0);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(FindWindow("STATIC", "MessagesTestWindow"), 0);
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 1), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 1, 1));
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg));  // its queued message and timer went with it
  EXPECT_TRUE(g_log.empty());
  HWND next = CreateWindow("STATIC", "", LogProc);
  EXPECT_NE(next, w);
  EXPECT_EQ(FindWindow("STATIC", ""), 0);  // untitled windows are not published
  DestroyWindow(next);
}

TEST(Messages, HandlesOfNoLiveProcessAnswerZero) {
  for (HWND h : {HWND{0}, HWND{-5}, HWND{2000001 << 10}}) {
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 1), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 1, 1) && h != 0);
  }
}

TEST(MessageBox, DefaultIsOneLineOnStderrAndHandlersReplaceIt) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "Link broke.\r\nProgram ends", "Dicorum", MB_ICONERROR), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dicorum: Link broke.  Program ends\n");
  std::vector<std::string> seen;
  TMessageBoxHandler previous = SetMessageBoxHandler(
      [&seen](HWND owner, const std::string& text, const std::string& caption, unsigned flags) {
        seen.push_back(Format("%d|%s|%s|%u", owner, text.c_str(), caption.c_str(), flags));
        return IDNO;
      });
  EXPECT_EQ(MessageBox(3, "t", "c", MB_YESNO), IDNO);
  SetMessageBoxHandler(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"3|t|c|4"});
}

}  // namespace
