// The service's root object: the manager owns the window that clients find
// by its title, accepts and counts client connections, hands out the base
// manager, pings its clients every 5000 ms and drops those that are gone. It
// is reference-counted by the connections: the release of the last client
// destroys it, which ends the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "link/AutoObject.h"

class TVocabMan;

// Program-wide state of the service.
extern bool ClientConnected;  // a client has connected at some time
extern uintptr_t StartTimer;  // the start-up timer (a timer without a window)
class TManager;
extern TManager* RootManager;  // the root object while it lives

// The manager's logic: its titled window and the base manager.
class TCustomManager : public TAutoObject {
 public:
  explicit TCustomManager(TNotifyObject* owner);
  // Frees the base manager and posts the quit message.
  ~TCustomManager() override;

  void AddRef() override;
  // The last release waits while other objects of the service are running
  // (the disconnect came in while they called a client back).
  void Release() override;
  void Dispatch(TMessage& message) override;

  static constexpr UINT kRetryRelease = WM_USER + 1;

  std::unique_ptr<TVocabMan> VocabMan;
};

// The client sessions: Connect with the version check, Disconnect, the base
// manager, and the periodic client check.
class TManager : public TCustomManager {
 public:
  static constexpr uintptr_t kClientTimer = 2;
  static constexpr uint32_t kClientCheckMs = 5000;
  // How long a client may show no sign of life while the service waits for
  // it (a ping of the check, a change notice, any call) before it is given
  // up. A client whose process has ended is dropped at once (its connection
  // ends); one whose process lives is busy or stopped, and a person's pending
  // work hangs on its session: it is waited for. Far above the longest busy
  // spell seen (a pasted 480 KB line took the editor 85 s), and bounded, so
  // that a hung client holds up the callers whose changes must reach it for
  // minutes, not for ever. The service sets it as its peer timeout.
  static constexpr uint32_t kClientPatienceMs = 180000;
  // The patience in force: kClientPatienceMs, or what DICORUM_CLIENT_PATIENCE_MS
  // says (1 s to 1 h; tests shorten it, a site with slow clients may lengthen it).
  static uint32_t ClientPatienceMs();

  // The newest link protocol version this service serves:
  // LinkProtocol::Version, or a lower one (at least 1) that
  // DICORUM_TEST_LINK_VERSION names, so that tests can meet a client with a
  // service of an older version.
  static int32_t ServedVersion();

  explicit TManager(TNotifyObject* owner);
  ~TManager() override;

  void Dispatch(TMessage& message) override;
  // The link protocol version that the process owning `caller` (the wParam
  // of a remote call) speaks: the newest one that a client of that process
  // connected with (a program runs one client; a process that runs clients
  // of several versions understands the newest); 0 when no connected client
  // lives in that process.
  int32_t VersionOf(HWND caller) const;

  // Connected client windows, in connection order.
  std::vector<HWND> Clients;

 private:
  void CheckClients();
  // The version each connected client window connected with.
  std::map<HWND, int32_t> versions_;
};
