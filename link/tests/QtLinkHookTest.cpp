// Qt's event loop driving the window-message layer: posted messages, timers,
// WM_QUIT, and a message sent by another process while Qt is idle.
#include <QCoreApplication>
#include <memory>

#include "link/tests/TestSupport.h"
#include "platform/QtLinkHook.h"

namespace {

// Runs the window-message layer under Qt's event loop: both tests install a TQtLinkHook, create a
// window served by TestWndProc, and let QCoreApplication::exec run until a quit code returns. One
// test chains a posted message into timer ticks and WM_QUIT; the other has the helper send a
// message back.
auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

// Global tick count for timer 2, reset before each run since it outlives tests.
int g_ticks = 0;

LRESULT TestWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_USER + 3) {
    SetTimer(window, 2, 1);
  } else if (msg == WM_TIMER && wParam == 2) {
    // The third tick stops the timer and quits with 7, which exec must return.
    if (++g_ticks == 3) {
      KillTimer(window, 2);
      PostQuitMessage(7);
    }
  } else if (msg == PeerMsg::SendBackTo) {
    PostQuitMessage(static_cast<int>(wParam));
    return wParam + 1;
  }
  return 0;
}

class QtHook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "link_qt_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static QCoreApplication* app_;
};
QCoreApplication* QtHook::app_ = nullptr;

TEST_F(QtHook, PostedMessagesTimersAndQuitRunInQtsLoop) {
  TQtLinkHook hook;
  HWND window = CreateWindow("STATIC", "", TestWndProc);
  g_ticks = 0;
  ASSERT_TRUE(PostMessage(window, WM_USER + 3, 0, 0));
  EXPECT_EQ(QCoreApplication::exec(), 7);
  EXPECT_EQ(g_ticks, 3);
  DestroyWindow(window);
}

TEST_F(QtHook, AMessageFromAnotherProcessRunsWhileQtIsIdle) {
  TQtLinkHook hook;
  PeerProcess peer;
  ASSERT_GT(peer.Handle(), 0);
  HWND window = CreateWindow("STATIC", "", TestWndProc);
  // The helper answers a posted request by sending us a message.
  ASSERT_TRUE(PostMessage(peer.Handle(), PeerMsg::SendBack, window, 42));
  // Returns 42 only once the helper's SendBackTo reaches TestWndProc while Qt is idle.
  EXPECT_EQ(QCoreApplication::exec(), 42);
  ASSERT_TRUE(PostMessage(peer.Handle(), PeerMsg::Quit, 0, 0));
  int status = peer.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DestroyWindow(window);
}

}  // namespace
