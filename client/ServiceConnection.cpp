// The service connection: finding or starting Dicorum, connecting to its
// manager window and watching the link (TBaseClient), and where the service
// keeps its data. The proxies of the service's objects are in
// BaseClientUnit.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "client/BaseClientUnit.h"
#include "client/ClientStrings.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;
using namespace client_strings;

namespace {

[[noreturn]] void cannotLoad(int error) {
  throw Exception(std::string(kCannotLoad) + ": " + ErrorText(error));
}

// Whether `window` answers a ping with its tick. A window that is gone
// answers 0, so 0 is never the tick sent.
bool pingWindow(HWND window, uint32_t tick) {
  if (tick == 0) tick = 1;
  const LRESULT answer = SendMessage(window, LinkMsg::Ping, static_cast<WPARAM>(tick), 0);
  return static_cast<uint32_t>(answer) == tick;
}

std::string folderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// Owns posix_spawn's two argument objects.
struct TSpawnArgs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  TSpawnArgs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~TSpawnArgs() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  TSpawnArgs(const TSpawnArgs&) = delete;
  TSpawnArgs& operator=(const TSpawnArgs&) = delete;
};

}  // namespace

std::string ServiceDataFolder(const std::string& exeFolder) {
  if (const char* data = std::getenv(kDataEnv); data && *data) return data;
  if (::access(exeFolder.c_str(), W_OK) == 0) return exeFolder;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  return base + "/" + kDataSubfolder;
}

// ---------------------------------------------------------------------------
// TBaseClient

TBaseClient::TBaseClient(TNotifyObject* owner) : TAutoObject(owner) {
  vocab_man_ = std::make_unique<TVocabMan>(this);
  VocabMan = vocab_man_.get();
}

TBaseClient::~TBaseClient() {
  vocab_man_.reset();
  VocabMan = nullptr;
  reapService();
}

// Starts the service in a session of its own, so that a terminal's signals
// do not reach it, with its standard streams in the service log. It is
// spawned directly (the editor runs threads, so nothing is forked); it stays
// this client's child until reapService collects it.
void TBaseClient::startService(const std::string& exeName) {
  reapService();
  const std::string folder = folderOf(exeName);
  const std::string program = folder + "/" + kServiceProgram;
  const std::string data = ServiceDataFolder(folder);
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) cannotLoad(ec.value());
  TFd log(
      ::open((data + "/" + kServiceLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (log.Get() < 0) cannotLoad(errno);

  TSpawnArgs args;
  posix_spawn_file_actions_addopen(&args.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&args.actions, log.Get(), 1);
  posix_spawn_file_actions_adddup2(&args.actions, log.Get(), 2);
  posix_spawn_file_actions_addchdir_np(&args.actions, data.c_str());
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&args.attr, &none);
  posix_spawnattr_setflags(&args.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t service = 0;
  const int rc = posix_spawn(&service, program.c_str(), &args.actions, &args.attr, argv, environ);
  if (rc != 0) cannotLoad(rc);
  service_pid_ = service;
}

void TBaseClient::reapService() {
  if (service_pid_ <= 0) return;
  pid_t done;
  do {
    done = ::waitpid(service_pid_, nullptr, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == service_pid_ || (done < 0 && errno == ECHILD)) service_pid_ = 0;
}

void TBaseClient::ConnectService(const std::string& exeName) {
  if (ApplicationTitle.empty()) ApplicationTitle = fs::path(exeName).stem().string();
  auto findService = [] {
    return FindWindow(LinkProtocol::ManagerWindowClass, LinkProtocol::ManagerWindowTitle);
  };
  HWND service = findService();
  int32_t version = LinkVersion;
  bool retried = false;
  for (;;) {
    if (!service) {
      startService(exeName);
      // The tick count wraps; the signed difference keeps the deadline right
      // across the wrap.
      const uint32_t deadline = GetTickCount() + kStartupWait;
      for (;;) {
        service = findService();
        if (service || static_cast<int32_t>(GetTickCount() - deadline) > 0) break;
        ProcessMessages();
        pollfd wake{LinkEventFd(), POLLIN, 0};
        ::poll(&wake, 1, 2);
      }
      if (!service) throw Exception(kConnectFailed);
    }
    Transfer->ResetWrite();
    Transfer->WriteInteger(LinkItem::ClientVersion, version);
    Transfer->WriteWideString(LinkItem::ClientPath, Utf8ToWide(exeName));
    try {
      Attach(service);
      break;
    } catch (const ERemote& e) {
      // The service answered: it refused the connection. One older than the
      // version asked for refuses it (code 101); the next older one is asked
      // for, down to the oldest this client works with. (A service that had
      // no other client ends after a refusal: the next attempt meets it
      // ending, below, and starts another.)
      if (e.HelpContext != LinkProtocol::VersionRefusedCode ||
          version <= std::max(MinLinkVersion, 1))
        throw;
      --version;
      retried = false;
    } catch (const std::exception&) {
      // A service that was just ending when it was found (its window no
      // longer answers): once its window is gone, connect to (or start) the
      // next one. Whatever the link raised, a live service's error stands.
      if (retried || pingWindow(service, GetTickCount())) throw;
      retried = true;
      const HWND ending = service;
      const uint32_t deadline = GetTickCount() + kStartupWait;
      while ((service = findService()) == ending &&
             static_cast<int32_t>(GetTickCount() - deadline) <= 0) {
        ProcessMessages();
        pollfd wake{LinkEventFd(), POLLIN, 0};
        ::poll(&wake, 1, 2);
      }
      if (service == ending) throw;
    }
  }
  LinkVersion = version;
  SetTimer(Handle, kKeepAliveTimer, kKeepAlivePeriod);
  Transfer->ResetWrite();
  Query(LinkMsg::GetBaseMan);
  const HWND baseMan = Transfer->ReadInteger(LinkItem::Handle);
  VocabMan->Transfer->ResetWrite();
  VocabMan->Attach(baseMan);
}

void TBaseClient::DisconnectService() {
  struct StopTimer {
    HWND window;
    ~StopTimer() { KillTimer(window, kKeepAliveTimer); }
  } stop{Handle};
  Transfer->ResetWrite();
  Query(LinkMsg::Disconnect);
}

void TBaseClient::ProcessMessages() {
  if (OnProcessMessages) {
    OnProcessMessages();
    return;
  }
  int exitCode = 0;
  if (!ProcessPending(exitCode)) PostQuitMessage(exitCode);  // keep the quit for the loop
}

void TBaseClient::Dispatch(TMessage& message) {
  if (message.Msg == WM_TIMER) {
    if (static_cast<uintptr_t>(message.WParam) == kKeepAliveTimer) keepAliveCheck();
    return;
  }
  TAutoObject::Dispatch(message);
}

bool TBaseClient::LinkAlive(uint32_t tick) { return Peer != 0 && pingWindow(Peer, tick); }

bool TBaseClient::GivenUp() const { return Peer != 0 && PeerGaveUp(Peer); }

const char* TBaseClient::LinkLostText() const { return GivenUp() ? kServiceGaveUp : kLinkBroken; }

void TBaseClient::keepAliveCheck() {
  reapService();
  if (LinkAlive(GetTickCount())) return;
  KillTimer(Handle, kKeepAliveTimer);
  if (OnLinkLost) {
    OnLinkLost();
    return;
  }
  MessageBox(0, LinkLostText(), ApplicationTitle, MB_OK | MB_ICONERROR);
  std::fflush(nullptr);
  std::_Exit(1);
}
