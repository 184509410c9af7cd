// The container's hidden window: it carries the 10-second flush timer and the
// release message that frees a container once its last entry is closed. A
// plain window of the platform layer (no link object): the container knows
// nothing of the link.
#pragma once

#include <memory>

#include "platform/Messages.h"

class TEntireDataBase;

class TContainerWindow {
 public:
  // Creates the window and starts the flush timer.
  explicit TContainerWindow(TEntireDataBase* owner);
  // Stops the timer and releases the window.
  ~TContainerWindow();
  TContainerWindow(const TContainerWindow&) = delete;
  TContainerWindow& operator=(const TContainerWindow&) = delete;

  // Posts the release message to the window.
  void PostRelease();

  HWND Handle = 0;

 private:
  static LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnRelease();
  void OnFlush();

  TEntireDataBase* owner_;
  // Cleared when the window goes, so that a handler whose dispatching freed
  // the container knows not to touch it.
  std::shared_ptr<bool> alive_;
};
