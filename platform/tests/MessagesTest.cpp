// Windows, posted and sent messages, timers and the message box, in one
// process (messages between processes are tested with the link).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/MessageContext.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "tests/support/RuntimeFolder.h"

extern char** environ;

namespace {

// A runtime folder of this test process alone.
class PrivateRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<test_support::TRuntimeFolder>("dicorum-platformtest");
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<test_support::TRuntimeFolder> folder_;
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

// The time a waiting process polls before it blocks: polling stops after a
// few polls in a row found nothing, is tried again now and then, and comes
// back with the first poll that finds what it waited for.
TEST(SpinBudget, StopsAfterMissesProbesWhenIdleAndComesBackOnAHit) {
  using messages_detail::TSpinBudget;
  TSpinBudget spin;
  for (unsigned i = 0; i + 1 < TSpinBudget::kMissesToStop; ++i) {
    EXPECT_EQ(spin.Next(), TSpinBudget::kMaxNs);
    spin.Miss();
  }
  spin.Hit();  // a hit forgives the misses before it
  for (unsigned i = 0; i < TSpinBudget::kMissesToStop; ++i) {
    EXPECT_EQ(spin.Next(), TSpinBudget::kMaxNs);
    spin.Miss();
  }
  // No polling now, but every kProbeEvery-th wait polls once more.
  int probes = 0;
  for (unsigned i = 0; i < 2 * TSpinBudget::kProbeEvery; ++i) {
    const uint64_t budget = spin.Next();
    EXPECT_TRUE(budget == 0 || budget == TSpinBudget::kMaxNs);
    if (budget != 0) {
      ++probes;
      spin.Miss();
    }
  }
  EXPECT_EQ(probes, 2);
  spin.Hit();
  EXPECT_EQ(spin.Next(), TSpinBudget::kMaxNs);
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

// The process context is made once per process: cases that need a fresh one
// run this test program again, alone, with DICORUM_FRESH_PROCESS set.
bool InFreshProcess() { return getenv("DICORUM_FRESH_PROCESS") != nullptr; }

int RunFresh(const std::string& test) {
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {const_cast<char*>("fresh"), filter.data(), nullptr};
  std::vector<std::string> env_strings{"DICORUM_FRESH_PROCESS=1"};
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(Fresh, ATitleFileCutShortIsAnErrorWithItsReason) {
  if (!InFreshProcess()) GTEST_SKIP() << "run by Messages.FreshProcessCases";
  // The file system takes 4 bytes of the title file, then refuses the rest.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4, 4};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  try {
    CreateWindow("STATIC", "A title longer than four bytes", LogProc);
    ADD_FAILURE() << "a title file cut short was taken";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EFBIG) << e.Message();
  }
}

TEST(Fresh, TheStaleSocketSweepDoesNotWaitForALiveButFullListener) {
  if (!InFreshProcess()) GTEST_SKIP() << "run by Messages.FreshProcessCases";
  alarm(20);  // a hang is the fault this looks for
  // A listener that never accepts, its backlog full.
  char tmpl[] = "/tmp/dicorum-fullbacklog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  const std::string folder = std::string(tmpl) + "/dicorum";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/s999999";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  for (int i = 0; i < 100; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
  }
  HWND w = CreateWindow("STATIC", "", LogProc);
  EXPECT_GT(w, 0);
  EXPECT_EQ(access(path.c_str(), F_OK), 0) << "a live listener's socket was removed";
  DestroyWindow(w);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

TEST(Messages, FreshProcessCases) {
  if (InFreshProcess()) GTEST_SKIP();
  for (const char* test : {"Fresh.ATitleFileCutShortIsAnErrorWithItsReason",
                           "Fresh.TheStaleSocketSweepDoesNotWaitForALiveButFullListener"}) {
    const int status = RunFresh(test);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test << ": status " << status;
  }
}

}  // namespace
