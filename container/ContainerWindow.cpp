// The container's hidden window (see ContainerWindow.h).
//
// Both handlers first dispatch every message already waiting, so that work
// queued before them (an entry opened again, say) runs first. While one
// handler dispatches, a second message of the same kind is not run inside
// it: a flush tick is simply skipped (another comes in 10 seconds), a release
// is posted again once the running handler is done, so that no container is
// left open for want of its release. An error raised by one of the messages
// dispatched meanwhile belongs to that message: it is treated as the
// program's loop treats it (a silent abort stays silent) and the handler goes
// on with its own work.
#include "container/ContainerWindow.h"

#include <cstdlib>
#include <vector>

#include "container/OneFile.h"
#include "platform/MessageBox.h"
#include "platform/SysUtils.h"

namespace {

constexpr uintptr_t kFlushTimer = 1;
bool releasing = false;
bool flushing = false;
std::vector<HWND> deferred_releases;

void ShowException(const std::exception& e) {
  MessageBox(0, e.what(), "Dicorum", MB_OK | MB_ICONERROR);
}

// Runs what is queued, each message as the program's loop would: a silent
// abort stays silent, any other error is shown, and neither keeps the next
// message (nor the flush or release that runs this) from running. A quit
// request is put back for the program's loop.
void DispatchWaiting() {
  MSG msg;
  while (PeekMessage(msg)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    try {
      DispatchMessage(msg);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
}

// Containers still open at exit are closed before the window layer goes:
// registered after the first window exists, this runs before its teardown.
void FreeContainersAtExit() { BaseList().Clear(); }

}  // namespace

TContainerWindow::TContainerWindow(TEntireDataBase* owner)
    : owner_(owner), alive_(std::make_shared<bool>(true)) {
  Handle = CreateWindow(kStaticClass, "", &TContainerWindow::WndProc, this);
  SetTimer(Handle, kFlushTimer, onefile::kFlushPeriodMs);
  static const bool at_exit_registered = (std::atexit(FreeContainersAtExit), true);
  (void)at_exit_registered;
}

TContainerWindow::~TContainerWindow() {
  *alive_ = false;
  KillTimer(Handle, kFlushTimer);
  DestroyWindow(Handle);
}

void TContainerWindow::PostRelease() { PostMessage(Handle, onefile::kReleaseMessage, 0, 0); }

LRESULT TContainerWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<TContainerWindow*>(GetWindowUserData(window));
  if (self && message == onefile::kReleaseMessage)
    self->OnRelease();
  else if (self && message == WM_TIMER && static_cast<uintptr_t>(wParam) == kFlushTimer)
    self->OnFlush();
  else
    return DefWindowProc(window, message, wParam, lParam);
  return 0;
}

void TContainerWindow::OnRelease() {
  if (releasing) {
    deferred_releases.push_back(Handle);
    return;
  }
  releasing = true;
  // This object may be gone once other messages have run.
  std::shared_ptr<bool> alive = alive_;
  TEntireDataBase* owner = owner_;
  try {
    DispatchWaiting();
    if (*alive) owner->Release();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
  releasing = false;
  std::vector<HWND> again;
  again.swap(deferred_releases);
  for (HWND window : again) PostMessage(window, onefile::kReleaseMessage, 0, 0);
}

void TContainerWindow::OnFlush() {
  if (flushing) return;
  flushing = true;
  std::shared_ptr<bool> alive = alive_;
  TEntireDataBase* owner = owner_;
  try {
    DispatchWaiting();
    if (*alive) owner->Flush();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
  flushing = false;
}
