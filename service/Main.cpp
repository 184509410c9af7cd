// Dicorum, the dictionary service: a program without a window whose whole
// life is one message loop around the manager. Without "/stay" it ends after
// 2000 ms unless a client has connected by then; it ends when its last client
// has gone.
#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <string>

#include "link/AutoObject.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "service/BaseMan.h"
#include "service/Manager.h"
#include "service/Strings.h"

namespace {

// The service has no display: a message box is one line on standard error.
int ServiceMessageBox(HWND, const std::string& text, const std::string& caption, unsigned) {
  std::string line = caption + ": " + text;
  for (char& ch : line)
    if (ch == '\r' || ch == '\n') ch = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return IDOK;
}

void StartTimerProc(HWND, UINT, uintptr_t, uint32_t) {
  KillTimer(0, StartTimer);
  StartTimer = 0;
  if (!ClientConnected) PostQuitMessage(0);
}

void ShowError(const std::exception& e) {
  MessageBox(RootManager ? RootManager->Handle : 0, e.what(), svc_strings::kCaption, MB_ICONERROR);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  SetMessageBoxHandler(ServiceMessageBox);
  try {
    EnterDataFolder(ResolveDataFolder());
  } catch (const std::exception& e) {
    ShowError(e);
    return 1;
  }

  // A client that shows no sign of life for the patience counts as gone,
  // whatever the service was sending it: a busy client keeps its session,
  // and a hung one holds up the others for a bounded time.
  SetPeerTimeout(static_cast<int>(TManager::ClientPatienceMs()));

  bool stay = false;
  for (int i = 1; i < argc && !stay; ++i) stay = strcasecmp(argv[i], svc_strings::kStaySwitch) == 0;
  if (!stay) StartTimer = SetTimer(0, 0, 2000, StartTimerProc);

  try {
    RootManager = new TManager(nullptr);
  } catch (const std::exception& e) {
    ShowError(e);
    return 1;
  }

  int exit_code = 0;
  for (;;) {
    try {
      MSG msg;
      if (!GetMessage(msg)) {
        exit_code = static_cast<int>(msg.wParam);
        break;
      }
      DispatchMessage(msg);
    } catch (const EAbort&) {
      // Silent by design.
    } catch (const std::exception& e) {
      ShowError(e);
    }
  }
  // Ended by the start-up timer: the manager is still there.
  delete RootManager;
  return exit_code;
}
