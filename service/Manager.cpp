// The manager: see Manager.h.
#include "service/Manager.h"

#include <algorithm>
#include <cstdlib>

#include "link/RemoteMethods.h"
#include "service/BaseMan.h"
#include "service/Strings.h"

bool ClientConnected = false;
uintptr_t StartTimer = 0;
TManager* RootManager = nullptr;

namespace {

// The manager's window is the one window of the service with a title; the
// name is set just around the creation of that window.
TNotifyObject* NameNextWindow(TNotifyObject* owner) {
  NextWindowName = svc_strings::kManagerWindowTitle;
  return owner;
}

// The whole number that the environment variable `name` holds, when it holds
// one from `low` to `high`; otherwise `fallback`.
long SettingFromEnv(const char* name, long low, long high, long fallback) {
  const char* text = getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  return *end == 0 && value >= low && value <= high ? value : fallback;
}

}  // namespace

TCustomManager::TCustomManager(TNotifyObject* owner) : TAutoObject(NameNextWindow(owner)) {
  NextWindowName.clear();
  VocabMan = std::make_unique<TVocabMan>(this);
}

TCustomManager::~TCustomManager() {
  VocabMan.reset();
  PostQuitMessage(0);
}

void TCustomManager::AddRef() {
  TAutoObject::AddRef();
  ClientConnected = true;
}

void TCustomManager::Release() {
  if (RefCount == 1 && AnyActive()) {
    RefCount = 0;
    PostMessage(Handle, kRetryRelease, 0, 0);
    return;
  }
  TAutoObject::Release();
}

void TCustomManager::Dispatch(TMessage& message) {
  if (message.Msg == kRetryRelease) {
    if (RefCount == 0) {
      RefCount = 1;
      Release();
    }
    return;
  }
  TAutoObject::Dispatch(message);
}

TManager::TManager(TNotifyObject* owner) : TCustomManager(owner) {
  SetTimer(Handle, kClientTimer, kClientCheckMs);
}

TManager::~TManager() {
  KillTimer(Handle, kClientTimer);
  if (RootManager == this) RootManager = nullptr;
}

void TManager::Dispatch(TMessage& message) {
  TTransferMan& t = *Transfer;
  switch (message.Msg) {
    case LinkMsg::Connect: {
      const int32_t version = t.ReadInteger(LinkItem::ClientVersion);
      const HWND client = static_cast<HWND>(message.WParam);
      TAutoObject::Connect(message);
      if (version > ServedVersion()) {
        const std::string path = WideToUtf8(t.ReadWideString(LinkItem::ClientPath));
        // A refused client holds no reference: it will never disconnect.
        Release();
        throw ELocal(Format(svc_strings::kVersionNotSupported, path.c_str()),
                     svc_codes::kVersionNotSupported);
      }
      if (std::find(Clients.begin(), Clients.end(), client) != Clients.end()) {
        Release();
        throw ELocal(svc_strings::kSecondConnect, svc_codes::kSecondConnect);
      }
      Clients.push_back(client);
      versions_[client] = version;
      return;
    }
    case LinkMsg::Disconnect: {
      const HWND client = static_cast<HWND>(message.WParam);
      auto it = std::find(Clients.begin(), Clients.end(), client);
      if (it == Clients.end())
        throw ELocal(svc_strings::kNonClientDisconnect, svc_codes::kNonClientDisconnect);
      Clients.erase(it);
      versions_.erase(client);
      TAutoObject::Disconnect(message);
      return;
    }
    case LinkMsg::GetBaseMan:
      t.ResetWrite();
      t.WriteInteger(LinkItem::Handle, VocabMan->Handle);
      return;
    case WM_TIMER:
      TCustomManager::Dispatch(message);
      if (static_cast<uintptr_t>(message.WParam) == kClientTimer) CheckClients();
      return;
    default:
      TCustomManager::Dispatch(message);
  }
}

int32_t TManager::ServedVersion() {
  static const auto served = static_cast<int32_t>(
      SettingFromEnv("DICORUM_TEST_LINK_VERSION", 1, LinkProtocol::Version, LinkProtocol::Version));
  return served;
}

int32_t TManager::VersionOf(HWND caller) const {
  int32_t newest = 0;
  for (const auto& [client, version] : versions_)
    if (version > newest && SameProcess(client, caller)) newest = version;
  return newest;
}

uint32_t TManager::ClientPatienceMs() {
  static const auto patience = static_cast<uint32_t>(
      SettingFromEnv("DICORUM_CLIENT_PATIENCE_MS", 1000, 3600000, kClientPatienceMs));
  return patience;
}

void TManager::CheckClients() {
  uint32_t tick = GetTickCount();
  if (tick == 0) tick = 1;  // a window that is gone answers 0
  // A ping lets clients call in meanwhile, and they may disconnect.
  const std::vector<HWND> snapshot = Clients;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    if (std::find(Clients.begin(), Clients.end(), *it) == Clients.end()) continue;
    // A client that is gone answers at once (its process has ended, or its
    // window did); a busy or stopped one is waited for, while the others'
    // calls are served.
    LRESULT answer = 0;
    if (SendMessageTimeout(*it, LinkMsg::Ping, static_cast<WPARAM>(tick), 0,
                           static_cast<int>(ClientPatienceMs()), &answer) &&
        static_cast<uint32_t>(answer) == tick)
      continue;
    if (std::find(Clients.begin(), Clients.end(), *it) == Clients.end()) continue;
    SendMessage(Handle, LinkMsg::Disconnect, *it, Transfer->WriteID());
  }
}
