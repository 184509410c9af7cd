// The test client of the service: see ServiceClient.h.
#include "tests/service/ServiceClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "link/RemoteMethods.h"
#include "tests/support/RuntimeFolder.h"

// The process environment, which the TServiceProcess constructor copies into the child's
// environment.
extern char** environ;

namespace svctest {

namespace {

// Makes a new, uniquely named folder under $TMPDIR, or under /tmp when TMPDIR is unset or empty,
// and returns its path. mkdtemp replaces the trailing six X characters in place, so pattern
// becomes the real path. Throws when the folder cannot be made.
std::string MakeTempDir(const char* stem) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// $DICORUM_BIN_DIR when it is set and non-empty, else the folder holding this test executable,
// read from the /proc/self/exe link. If the link can't be read, ec is set and the result is an
// empty string.
std::string BinDir() {
  const char* dir = std::getenv("DICORUM_BIN_DIR");
  if (dir && *dir) return dir;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace

void UseOwnRuntimeFolder() {
  // Made once, before this process first uses the window layer; removed
  // when the process ends.
  static const test_support::TRuntimeFolder folder("svc-run");
}

TDataFolder::TDataFolder() {
  dir_ = MakeTempDir("svc-data-");
  // DicPath builds paths inside this "Dic" subfolder; create_directories throws if it cannot make
  // it.
  std::filesystem::create_directories(dir_ + "/Dic");
}

TDataFolder::~TDataFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

void WriteDic(const std::string& path, const std::vector<TEntrySpec>& entries,
              const std::u16string& name) {
  {
    // The compiler lives only in this block, so it is destroyed before WriteDictionaryNames writes
    // into the same file.
    TVocabCompiler compiler;
    // These are the same locale numbers that TClient::CreateBase uses as its defaults.
    compiler.SetTitleLocale(1033);
    compiler.SetBodyLocale(1049);
    compiler.Open(path);
    for (const TEntrySpec& e : entries) compiler.AddEntry(e.Title, e.Body);
    compiler.Close();
  }
  // The short name and description are derived from name: "Test" gives "Test short" and "Test
  // description".
  TVocabCompiler::WriteDictionaryNames(path, name, name + u" short", name + u" description");
}

std::vector<std::u16string> TitlesOf(const std::string& path) {
  TDicTable table;
  table.FileName = path;
  table.Open();
  std::vector<std::u16string> titles;
  // Returns early so that First and Next are never called on an empty table.
  if (table.Count() == 0) return titles;
  table.First();
  // Reads exactly Count() titles, moving with Next after each one.
  for (int i = 0; i < table.Count(); ++i, table.Next()) titles.push_back(table.Title());
  return titles;
}

void WriteDicTitles(const std::string& path, const std::vector<std::u16string>& titles) {
  std::vector<TEntrySpec> entries;
  // Title "c" gets the body "body of c", which the cursor tests read back through TClient::Body.
  for (const std::u16string& t : titles) entries.push_back({t, u"body of " + t});
  WriteDic(path, entries);
}

// ---------------------------------------------------------------------------
// TServiceProcess

TServiceProcess::TServiceProcess(const std::string& data_folder,
                                 const std::vector<std::string>& args) {
  const std::string program = BinDir() + "/Dicorum";
  // The child's standard error goes to this file, and ErrorOutput reads it back for failure
  // messages.
  stderr_path_ = data_folder + "/service.err";
  std::vector<std::string> env_strings;
  // Drops any inherited DICORUM_DATA (13 is the length of "DICORUM_DATA="), so the entry appended
  // next is the only one.
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "DICORUM_DATA=", 13) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("DICORUM_DATA=" + data_folder);
  // envp and argv point into env_strings and arg_strings, which must stay alive until posix_spawn
  // returns.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // argv[0] is the program path, followed by the caller's args. Both arrays end with nullptr, as
  // posix_spawn requires.
  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, fd 2 is opened on the file. With O_APPEND, output from services started on the
  // same folder accumulates.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // posix_spawn returns the error number rather than setting errno, hence strerror(rc).
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + strerror(rc));
  // A pidfd becomes readable when the process ends. WaitForWindow uses it to stop waiting, and
  // WaitExit polls it.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    // errno is saved first, because the calls inside Kill may change it.
    const int code = errno;
    // A throwing constructor never runs the destructor, so the child is killed and reaped here.
    // Since pidfd_ is negative, WaitExit goes straight to a blocking waitpid.
    Kill();
    throw std::runtime_error(std::string("pidfd_open: ") + strerror(code));
  }

  // The editor looks for the window the same way: the service makes it at
  // start. Woken by the window's title file or by the service's end.
  switch (test_support::WaitForWindow(kStaticClass, LinkProtocol::ManagerWindowTitle, pidfd_, 20000,
                                      &window_)) {
    // WaitForWindow has filled window_.
    case test_support::TWindowWait::kFound:
      return;
    case test_support::TWindowWait::kProcessEnded:
      throw std::runtime_error("the service ended at start: " + ErrorOutput());
    case test_support::TWindowWait::kTimedOut:
      // A timeout falls through to the throw after the switch.
      break;
  }
  throw std::runtime_error("the service made no window: " + ErrorOutput());
}

TServiceProcess::~TServiceProcess() {
  Kill();
  // The pidfd is closed only after Kill, whose WaitExit polls it.
  if (pidfd_ >= 0) ::close(pidfd_);
}

std::optional<int> TServiceProcess::WaitExit(int timeout_ms) {
  // Once the child is reaped, its saved status is answered again, because a second waitpid on the
  // pid would fail.
  if (reaped_) return status_;
  // With a pidfd, poll waits up to timeout_ms and retries on EINTR with the full timeout. A result
  // of 0 means the process still runs, so nullopt is returned.
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::nullopt;
  }
  int status = 0;
  // After poll reports the end, this waitpid returns at once. Without a pidfd it blocks with no
  // timeout.
  if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  reaped_ = true;
  status_ = status;
  return status;
}

void TServiceProcess::Kill() {
  // Nothing is done when the child is already reaped or was never spawned (pid_ stays -1).
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  WaitExit(60000);
}

std::string TServiceProcess::ErrorOutput() const {
  // An unreadable file gives an empty string.
  std::ifstream in(stderr_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// TProxy

TProxy::TProxy(TKind kind, TNotifyObject* owner) : TLinkObject(owner), Kind(kind) {}

void TProxy::Attach(HWND window) {
  // Peer is set before Query because Query addresses it. It is cleared again if Connect fails, so
  // the proxy is not left attached.
  Peer = window;
  Transfer->ResetWrite();
  try {
    // Pushes from the service during this call arrive through Dispatch before Query returns.
    Query(LinkMsg::Connect);
  } catch (...) {
    Peer = 0;
    throw;
  }
}

TTransferMan& TProxy::Args() {
  // Clears earlier writes, so only the arguments the caller writes next are sent.
  Transfer->ResetWrite();
  return *Transfer;
}

void TProxy::Call(UINT number) { Query(number); }

int32_t TProxy::CallInt(UINT number, uint16_t result_id) {
  Query(number);
  // The reply is read from the same transfer buffer after Query returns.
  return Transfer->ReadInteger(result_id);
}

int TProxy::Count(UINT number) const {
  int n = 0;
  for (UINT m : Received) n += m == number;
  return n;
}

void TProxy::Dispatch(TMessage& message) {
  TTransferMan& t = *Transfer;
  // Counts every dispatched message, including those passed on to the base class.
  ++Calls;
  switch (message.Msg) {
    case LinkMsg::StateChanged:
    case LinkMsg::StateChangedDone:
      // The second is both: the state, then the notice of the change.
      Received.push_back(LinkMsg::StateChanged);
      // Only base set and cursor proxies read state. Handles is replaced, not appended to.
      if (Kind == TKind::BaseSet || Kind == TKind::Cursor) {
        Handles.clear();
        // These reads must follow the service's write order: the count, that many handles, then
        // the cursor items.
        const int32_t n = t.ReadInteger(LinkItem::Count);
        for (int32_t i = 0; i < n; ++i) Handles.push_back(t.ReadInteger(LinkItem::Handle));
        if (Kind == TKind::Cursor) {
          Position = t.ReadInteger(LinkItem::Position);
          Title = t.ReadWideString(LinkItem::Title);
          AtEnd = t.ReadBoolean(LinkItem::AtEnd);
        }
      }
      // OnState runs before DoChange is recorded, and it may call the service again.
      if (OnState) OnState();
      if (message.Msg == LinkMsg::StateChangedDone) Received.push_back(LinkMsg::DoChange);
      return;
    case LinkMsg::DoChange:
    case LinkMsg::BaseReopened:
      Received.push_back(message.Msg);
      return;
    case LinkMsg::ParamsChanged:
      Received.push_back(message.Msg);
      DicName = t.ReadWideString(LinkItem::DicName);
      ShortName = t.ReadWideString(LinkItem::ShortName);
      Description = t.ReadWideString(LinkItem::Description);
      // Items that are not kept are still read, to move past them in order.
      t.ReadInteger(LinkItem::Version);
      t.ReadInteger(LinkItem::TitleLocale);
      t.ReadInteger(LinkItem::BodyLocale);
      t.ReadWideString(LinkItem::FirstLetters);
      t.ReadWideString(LinkItem::Alphabet);
      EntryCount = t.ReadInteger(LinkItem::EntryCount);
      t.ReadDouble(LinkItem::CreatedAt);
      t.ReadInteger(LinkItem::Protected);
      t.ReadInteger(LinkItem::Compressed);
      return;
    case LinkMsg::Progress: {
      Received.push_back(message.Msg);
      const int32_t done = t.ReadInteger(LinkItem::ProgressDone);
      const int32_t total = t.ReadInteger(LinkItem::ProgressTotal);
      ProgressCalls.emplace_back(done, total);
      // Without OnProgress the answer is 0, which means go on.
      const bool abort = OnProgress ? OnProgress(done, total) : false;
      // The reply replaces the received arguments in the same buffer; an Outcome of 1 asks the
      // service to abort.
      t.ResetWrite();
      t.WriteInteger(LinkItem::Outcome, abort ? 1 : 0);
      return;
    }
    default:
      TLinkObject::Dispatch(message);
  }
}

// ---------------------------------------------------------------------------
// TClient

TClient::TClient(HWND manager, int32_t version, const std::u16string& path)
    : TLinkObject(nullptr), base_man_(std::make_unique<TProxy>(TProxy::TKind::Plain, this)) {
  // Peer must name the manager window before Connect queries it.
  Peer = manager;
  Connect(version, path);
}

TClient::~TClient() {
  base_man_.reset();
  // Only a connected client disconnects. Errors are swallowed so that the destructor does not
  // throw.
  if (Connected) {
    try {
      Disconnect();
    } catch (const std::exception&) {
      // The service may be gone already.
    }
  }
}

void TClient::Connect(int32_t version, const std::u16string& path) {
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::ClientVersion, version);
  Transfer->WriteWideString(LinkItem::ClientPath, path);
  Query(LinkMsg::Connect);
  // Set only after Connect succeeds, so a failed Connect leaves it false and the destructor skips
  // Disconnect.
  Connected = true;
  Transfer->ResetWrite();
  Query(LinkMsg::GetBaseMan);
  // GetBaseMan answers the base manager's handle as an integer, and the base manager proxy
  // attaches to it.
  base_man_->Attach(Transfer->ReadInteger(LinkItem::Handle));
}

void TClient::Disconnect() {
  Transfer->ResetWrite();
  Query(LinkMsg::Disconnect);
  Connected = false;
}

std::unique_ptr<TProxy> TClient::NewBaseSet() {
  // With no arguments to write, Args only clears the buffer.
  base_man_->Args();
  const HWND h = base_man_->CallInt(LinkMsg::NewBaseSet, LinkItem::Handle);
  auto set = std::make_unique<TProxy>(TProxy::TKind::BaseSet);
  // Attach's Connect lets the service push the set's state into the new proxy.
  set->Attach(h);
  return set;
}

void TClient::FreeBaseSet(TProxy& set) {
  // The set is named by its window handle, written as an integer.
  base_man_->Args().WriteInteger(LinkItem::Handle, set.Peer);
  base_man_->Call(LinkMsg::FreeBaseSet);
}

std::vector<std::u16string> TClient::GetFileList(TProxy& set) {
  set.Args();
  const int32_t n = set.CallInt(LinkMsg::GetFileList, LinkItem::Count);
  std::vector<std::u16string> names;
  // The names follow the count in the reply, in order. A count of 0 gives an empty list.
  for (int32_t i = 0; i < n; ++i) names.push_back(set.Transfer->ReadWideString(LinkItem::FileName));
  return names;
}

std::unique_ptr<TProxy> TClient::OpenBase(TProxy& set, const std::u16string& file_name) {
  set.Args().WriteWideString(LinkItem::FileName, file_name);
  const HWND h = set.CallInt(LinkMsg::OpenBase, LinkItem::Handle);
  auto base = std::make_unique<TProxy>(TProxy::TKind::Base);
  // On attach, the base's pushed parameters (DicName, EntryCount) fill the proxy.
  base->Attach(h);
  return base;
}

void TClient::CloseBase(TProxy& set, HWND base) {
  set.Args().WriteInteger(LinkItem::Handle, base);
  // Only the handle is sent; the caller still owns the base's proxy.
  set.Call(LinkMsg::CloseBase);
}

std::unique_ptr<TProxy> TClient::NewCursor(TProxy& set) {
  set.Args();
  const HWND h = set.CallInt(LinkMsg::NewCursor, LinkItem::Handle);
  auto cursor = std::make_unique<TProxy>(TProxy::TKind::Cursor);
  cursor->Attach(h);
  return cursor;
}

void TClient::FreeCursor(TProxy& set, HWND cursor) {
  set.Args().WriteInteger(LinkItem::Handle, cursor);
  set.Call(LinkMsg::FreeCursor);
}

void TClient::CreateBase(TProxy& set, const std::u16string& file_name, int32_t title_locale,
                         int32_t body_locale, bool is_protected, bool compressed) {
  TTransferMan& t = set.Args();
  t.WriteWideString(LinkItem::FileName, file_name);
  t.WriteInteger(LinkItem::TitleLocale, title_locale);
  t.WriteInteger(LinkItem::BodyLocale, body_locale);
  // The bools are written as the integers 0 or 1.
  t.WriteInteger(LinkItem::Protected, is_protected);
  t.WriteInteger(LinkItem::Compressed, compressed);
  set.Call(LinkMsg::CreateBase);
}

void TClient::DeleteBase(TProxy& set, const std::u16string& file_name) {
  set.Args().WriteWideString(LinkItem::FileName, file_name);
  set.Call(LinkMsg::DeleteBase);
}

bool TClient::Move(TProxy& cursor, UINT number) {
  cursor.Args();
  // number picks the move, such as Next, Prior, First or Last. A nonzero Outcome means the cursor
  // moved.
  return cursor.CallInt(number, LinkItem::Outcome) != 0;
}

bool TClient::Seek(TProxy& cursor, const std::u16string& text, int32_t mode) {
  TTransferMan& t = cursor.Args();
  t.WriteWideString(LinkItem::Title, text);
  t.WriteInteger(LinkItem::SearchMode, mode);
  return cursor.CallInt(LinkMsg::Seek, LinkItem::Outcome) != 0;
}

bool TClient::Find(TProxy& cursor, const std::u16string& text, int32_t mode) {
  TTransferMan& t = cursor.Args();
  t.WriteWideString(LinkItem::Title, text);
  t.WriteInteger(LinkItem::SearchMode, mode);
  return cursor.CallInt(LinkMsg::Find, LinkItem::Outcome) != 0;
}

std::u16string TClient::Body(TProxy& cursor, HWND base) {
  // The body is asked for from the one base named by its handle.
  cursor.Args().WriteInteger(LinkItem::Handle, base);
  cursor.Call(LinkMsg::GetBody);
  return cursor.Transfer->ReadWideString(LinkItem::Body);
}

void TClient::Put(TProxy& base, const std::u16string& title, const std::u16string& body) {
  TTransferMan& t = base.Args();
  t.WriteWideString(LinkItem::Title, title);
  t.WriteWideString(LinkItem::Body, body);
  base.Call(LinkMsg::InsertEntry);
}

void TClient::Delete(TProxy& base, const std::u16string& title) {
  base.Args().WriteWideString(LinkItem::Title, title);
  base.Call(LinkMsg::DeleteEntry);
}

TPutAnswer PutEntries(TProxy& base, const std::vector<TEntrySpec>& entries, UINT method) {
  TTransferMan& t = base.Args();
  // Sends a count, then that many title and body pairs, in order.
  t.WriteInteger(LinkItem::Count, static_cast<int32_t>(entries.size()));
  for (const TEntrySpec& e : entries) {
    t.WriteWideString(LinkItem::Title, e.Title);
    t.WriteWideString(LinkItem::Body, e.Body);
  }
  base.Call(method);
  TPutAnswer answer;
  answer.Taken = base.Transfer->ReadInteger(LinkItem::Taken);
  // The refusal items are read only when present. Otherwise Code stays 0 and Text stays empty.
  if (base.Transfer->NextItemIs(LinkItem::RefusedCode)) {
    answer.Code = base.Transfer->ReadInteger(LinkItem::RefusedCode);
    // The refusal text is converted to UTF-8 to fit std::string.
    answer.Text = WideToUtf8(base.Transfer->ReadWideString(LinkItem::RefusedText));
  }
  return answer;
}

}  // namespace svctest
