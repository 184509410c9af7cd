// A test client of the service: starts the real `Dicorum` program in a folder
// of its own, connects to it over the link and calls its remote methods as
// the editor would, recording everything the service pushes back (state,
// change notices, parameters, reopen notices, progress calls).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkShared.h"
#include "link/RemoteMethods.h"

namespace svctest {

// The service program, started with its own data folder. The test process
// and the service share the runtime folder set by UseOwnRuntimeFolder().
class TServiceProcess {
 public:
  // Starts $DICORUM_BIN_DIR/Dicorum with DICORUM_DATA = data_folder and waits
  // (at most 20 s) for its manager window.
  TServiceProcess(const std::string& data_folder, const std::vector<std::string>& args = {});
  // Kills the service if it still runs.
  ~TServiceProcess();

  pid_t Pid() const { return pid_; }
  HWND Window() const { return window_; }
  // Waits for the process to end, at most `timeout_ms`; its exit status
  // (as from waitpid), or nullopt when it still runs.
  std::optional<int> WaitExit(int timeout_ms);
  void Kill();
  // Standard error of the service so far.
  std::string ErrorOutput() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  HWND window_ = 0;
  std::string stderr_path_;
  bool reaped_ = false;
  int status_ = 0;
};

// Gives this process (and the services it starts) a private runtime folder,
// so that parallel tests never see each other's service. Call before any link
// object exists.
void UseOwnRuntimeFolder();
// A fresh data folder with an empty "Dic" folder; removed by the destructor.
class TDataFolder {
 public:
  TDataFolder();
  ~TDataFolder();
  const std::string& Dir() const { return dir_; }
  std::string DicPath(const std::string& name) const { return dir_ + "/Dic/" + name; }

 private:
  std::string dir_;
};

struct TEntrySpec {
  std::u16string Title;
  std::u16string Body;
};
// Compiles a dictionary with these entries (in title order) into `path`.
void WriteDic(const std::string& path, const std::vector<TEntrySpec>& entries,
              const std::u16string& name = u"Test");
// Titles only, body "body of <title>".
void WriteDicTitles(const std::string& path, const std::vector<std::u16string>& titles);

// Every title of a dictionary file, in order, read with the real reader.
std::vector<std::u16string> TitlesOf(const std::string& path);

// The answer to a put or a check of many entries.
struct TPutAnswer {
  int32_t Taken = -1;
  int32_t Code = 0;  // with Text, when Taken is less than the entries sent
  std::string Text;
};

// Everything a proxy received, in order.
struct TPush {
  UINT Msg = 0;
};

// A proxy of one service object.
class TProxy : public TLinkObject {
 public:
  enum class TKind { Plain, BaseSet, Cursor, Base };
  explicit TProxy(TKind kind, TNotifyObject* owner = nullptr);

  // Peer := window; Connect (the service pushes state or parameters now).
  void Attach(HWND window);
  // ResetWrite, then the caller writes arguments, then Call.
  TTransferMan& Args();
  void Call(UINT number);
  int32_t CallInt(UINT number, uint16_t result_id);

  void Dispatch(TMessage& message) override;

  TKind Kind;
  std::vector<UINT> Received;  // numbers of the pushes, in order
  int Calls = 0;               // the calls those pushes came in
  // Pushed state (base set: Handles; cursor: Handles, Position, Title, AtEnd).
  std::vector<HWND> Handles;
  int32_t Position = -1;
  std::u16string Title;
  bool AtEnd = false;
  // Pushed parameters (base).
  std::u16string DicName, ShortName, Description;
  int32_t EntryCount = -1;
  // Called after each state push has been read (may call the service back).
  std::function<void()> OnState;
  // Progress: the answer (true: abort); records every call.
  std::function<bool(int32_t done, int32_t total)> OnProgress;
  std::vector<std::pair<int32_t, int32_t>> ProgressCalls;

  int Count(UINT number) const;
};

// One client of the service (the editor's root object and its base manager
// proxy). Connects in the constructor.
class TClient : public TLinkObject {
 public:
  explicit TClient(HWND manager, int32_t version = 1, const std::u16string& path = u"/test/client");
  // Disconnects if still connected.
  ~TClient() override;
  void Connect(int32_t version, const std::u16string& path);
  void Disconnect();

  HWND BaseMan() const { return base_man_->Peer; }
  // Base manager and base set calls; each returns the new proxy.
  std::unique_ptr<TProxy> NewBaseSet();
  void FreeBaseSet(TProxy& set);
  static std::vector<std::u16string> GetFileList(TProxy& set);
  static std::unique_ptr<TProxy> OpenBase(TProxy& set, const std::u16string& file_name);
  static void CloseBase(TProxy& set, HWND base);
  static std::unique_ptr<TProxy> NewCursor(TProxy& set);
  static void FreeCursor(TProxy& set, HWND cursor);
  static void CreateBase(TProxy& set, const std::u16string& file_name, int32_t title_locale = 1033,
                         int32_t body_locale = 1049, bool is_protected = false,
                         bool compressed = false);
  static void DeleteBase(TProxy& set, const std::u16string& file_name);
  // Cursor calls.
  static bool Move(TProxy& cursor, UINT number);
  static bool Seek(TProxy& cursor, const std::u16string& text, int32_t mode = 1);
  static bool Find(TProxy& cursor, const std::u16string& text, int32_t mode = 1);
  static std::u16string Body(TProxy& cursor, HWND base);
  // Base calls.
  static void Put(TProxy& base, const std::u16string& title, const std::u16string& body);
  static void Delete(TProxy& base, const std::u16string& title);

  bool Connected = false;

 private:
  std::unique_ptr<TProxy> base_man_;
};

// PutEntries (or, as `method`, CheckEntries) with these (title, body) pairs.
TPutAnswer PutEntries(TProxy& base, const std::vector<TEntrySpec>& entries,
                      UINT method = LinkMsg::PutEntries);

}  // namespace svctest
