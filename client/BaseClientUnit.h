// The editor's side of the link with the dictionary service: TBaseClient
// finds or starts Dicorum, connects and watches the link; the proxies below
// stand for the service's objects (base manager, base sets, open bases,
// cursors), call their remote methods and keep a copy of the state the
// service pushes to them. Nothing here depends on a widget library: the
// proxies run on the platform layer's loop in a command-line program and on
// Qt's loop in the editor.
//
// Calling order: create TBaseClient, ConnectService, work through VocabMan
// and what it hands out (release cursors and bases, then the set), then
// DisconnectService and destroy the client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/AutoObject.h"
#include "link/RemoteMethods.h"

class TVocabMan;
class TVocabBaseSet;
class TVocabBase;
class TVocabCursor;

// The names of the dictionary files of the service's folder.
using TFilePathArray = std::vector<std::string>;

// One change for TVocabBase::PutEntries: an entry's title and body in the
// wide lexeme form; an empty body deletes the entry (as DeleteEntry).
struct TEntryPut {
  std::u16string Title;
  std::u16string Body;
};

// What a batch put did: the entries taken, in order from the first, and the
// service's error for the entry it refused (the one at index Taken), if any.
struct TPutResult {
  size_t Taken = 0;
  bool Refused = false;
  int32_t Code = 0;     // the error code the single put would have answered
  std::string Message;  // and its message (the service has shown it)
  // Raises the refusal as the single put would have (ERemote); nothing when
  // every entry was taken.
  void RaiseRefusal() const;
};

// One entry read by TVocabCursor::ReadEntries: its merged position, its
// title and, when asked for, its body in each base that holds the title, in
// the order of the cursor's Bases.
struct TCursorEntry {
  int32_t Position = -1;
  std::u16string Title;
  std::vector<TVocabBase*> Bases;
  std::vector<std::u16string> Bodies;
};

// What a batch read answered.
struct TCursorBatch {
  std::vector<TCursorEntry> Entries;
  // No title follows the last entry read (for a backward read: none
  // precedes it), or the cursor had no title.
  bool AtEnd = false;
  // A body that could not be read stopped the batch at the entry after the
  // last one in Entries, where the cursor now stands: the service's error.
  bool Failed = false;
  int32_t Code = 0;
  std::string Message;
  // Raises the failure as GetBody would have (ERemote); nothing otherwise.
  void RaiseFailure() const;
};

// (sender, position, total, var abort): progress of the service's rebuild;
// the same shape as the parsers' progress event.
using TProgressEvent = TMethod<void*, int32_t, int32_t, bool&>;

// The editor's root object on the link.
class TBaseClient : public TAutoObject {
 public:
  // Start-up wait for the service's window, in milliseconds.
  static constexpr uint32_t kStartupWait = 5000;
  // Keep-alive timer: id and period.
  static constexpr uintptr_t kKeepAliveTimer = 2;
  static constexpr uint32_t kKeepAlivePeriod = 5000;

  explicit TBaseClient(TNotifyObject* owner = nullptr);
  ~TBaseClient() override;

  // Finds the service's manager window or starts "Dicorum" from the folder of
  // `exeName` (the program's own path), waits for the window, connects with
  // LinkVersion (or, when the service refuses that version, the next older
  // one down to MinLinkVersion: LinkVersion ends as the accepted version),
  // starts the keep-alive timer and attaches VocabMan.
  // Raises "Cannot load Dicorum: ..." or "Connect to Dicorum failed"; a
  // rejected connect raises ERemote and leaves Peer 0 (and LinkVersion as
  // it was).
  void ConnectService(const std::string& exeName);
  // Tells the service that this client leaves; stops the keep-alive timer.
  void DisconnectService();
  // Pings the service's manager window with `tick` and tells whether it
  // answered it. A window that is gone answers 0, so a tick of 0 is sent
  // as 1. False while not connected.
  bool LinkAlive(uint32_t tick);
  // Why the link is lost, for the person: the service gave this client up
  // (it did not answer for the service's patience; the service lives on), or
  // the link broke (the service ended).
  const char* LinkLostText() const;
  // Whether the service closed its link with this client because the client
  // did not answer it in time (the service may live on).
  bool GivenUp() const;

  void Dispatch(TMessage& message) override;

  // The link protocol version that ConnectService asks for first and, once
  // connected, the one the service accepted, which decides the methods the
  // session may use (LinkProtocol). A service older than the version asked
  // for refuses it (code 101); ConnectService then asks for the next older
  // one, down to MinLinkVersion.
  int32_t LinkVersion = LinkProtocol::Version;
  // The oldest version this client can work with: the editor and the
  // command line put entries in batches. A client of the single-entry
  // methods alone may set 1.
  int32_t MinLinkVersion = LinkProtocol::BatchVersion;
  // The proxy of the service's base manager (owned).
  TVocabMan* VocabMan = nullptr;
  // Caption of the lost-link message box; when empty, the program file name
  // without extension (from ConnectService's argument).
  std::string ApplicationTitle;
  // Lets the application process its pending messages while ConnectService
  // waits for the service (the editor hands in Qt's); by default the
  // platform layer's pending messages and timers.
  std::function<void()> OnProcessMessages;
  void ProcessMessages();
  // Called, instead of the lost-link box and the exit, when the service stops
  // answering the keep-alive. It runs inside the layer's timer handler: an
  // application with an event loop queues its answer and returns.
  std::function<void()> OnLinkLost;

 private:
  void keepAliveCheck();
  void startService(const std::string& exeName);
  // Collects the exit status of a service this client started, once it has
  // ended, without waiting for it.
  void reapService();
  std::unique_ptr<TVocabMan> vocab_man_;
  // A service started by this client (its child) not yet reaped; 0: none.
  pid_t service_pid_ = 0;
};

// The folder where the service keeps its data when started from `exeFolder`:
// $DICORUM_DATA, else that folder when writable, else
// $XDG_DATA_HOME/dicorum (default ~/.local/share/dicorum). No trailing '/'.
std::string ServiceDataFolder(const std::string& exeFolder);

// Proxy of the service's base manager.
class TVocabMan : public TAutoObject {
 public:
  explicit TVocabMan(TNotifyObject* owner);
  ~TVocabMan() override;

  // A new base set of its own on the service side, attached.
  TVocabBaseSet* NewBaseSet();
  // Frees the service's set, then the proxy; nothing for null.
  void FreeBaseSet(TVocabBaseSet* set);

 private:
  std::vector<std::unique_ptr<TVocabBaseSet>> sets_;
};

// A notify list of base proxies; it does not own them.
class TVocabBaseList : public TNotifyList {
 public:
  TVocabBase* operator[](int index) const;
  TVocabBase* Items(int index) const { return (*this)[index]; }
};

// Proxy of one base set: the dictionaries opened in it, their cursors and
// their merged alphabet.
class TVocabBaseSet : public TChangeObject {
 public:
  explicit TVocabBaseSet(TNotifyObject* owner);
  // Closes every base still open (last first), frees the cursor proxies.
  ~TVocabBaseSet() override;

  TFilePathArray GetFileList();
  TVocabCursor* NewCursor();
  void FreeCursor(TVocabCursor* cursor);
  // Opens a dictionary and returns the proxy that the service's nested state
  // push created. When the service refuses the open, or the new base cannot
  // be attached (a dictionary whose names cannot be read), the service's
  // error is raised as the ERemote it answered and the set is left as it
  // was; "OpenBase error" only when no proxy came and nobody said why.
  TVocabBase* OpenBase(const std::u16string& fileName);
  // Closes the base; the proxy is freed by the nested state push and must not
  // be used afterwards.
  void CloseBase(TVocabBase* base);
  void CreateBase(const std::u16string& fileName, int32_t titleLocale, int32_t bodyLocale,
                  bool protect, bool compress);
  void DeleteBase(const std::u16string& fileName);

  int LetterCount() const { return static_cast<int>(Letters.size()); }
  // The character at 0-based `index` of Letters; "First char error" outside.
  char16_t Letter(int index) const;
  // Index in Letters of the letter of the text's first character's primary
  // weight (searching from the end); 0 for an empty text, -1 when absent.
  int LetterIndex(const std::u16string& text) const;

  void StateChanged() override;
  void DoChange() override;

  TVocabBaseList Bases;
  std::u16string Letters;

 private:
  void BaseChanged(TNotifyObject* base);
  void rebuildLetters();
  void freeBase(TVocabBase* base);
  // Why a base window of a pushed state got no proxy (its attach failed),
  // kept for OpenBase.
  std::vector<std::pair<HWND, std::exception_ptr>> attach_errors_;
  std::vector<std::unique_ptr<TVocabBase>> owned_bases_;
  std::vector<std::unique_ptr<TVocabCursor>> cursors_;
};

// Proxy of one open dictionary. The fields are filled by the service's
// ParamsChanged push (which arrives while Attach runs).
class TVocabBase : public TChangeObject {
 public:
  explicit TVocabBase(TNotifyObject* owner);

  // Each sends only when the text differs from the cached one; the cache
  // follows when the service pushes the rewritten header.
  void SetName(const std::u16string& text);
  void SetShortName(const std::u16string& text);
  void SetDescription(const std::u16string& text);
  // The dictionary's file name without folder (asked each time).
  std::string GetFileName();
  // The date and time the dictionary file was compiled, as the service's
  // reader has it now (asked each time; CreatedAt is the pushed copy).
  double GetCreatedAt();
  void BeginParams();
  void EndParams();
  void InsertEntry(const std::u16string& title, const std::u16string& body);
  void UpdateEntry(const std::u16string& title, const std::u16string& body);
  void DeleteEntry(const std::u16string& title);
  // The entries in as few calls as fit LinkProtocol::BatchBytes each, every
  // entry under the single put's rules, in order; each call opens a bracket
  // of its own inside the caller's (without one, the service rebuilds the
  // dictionary after each call). Stops at the first entry the service
  // refuses: the entries before it stand, and the result names it. `from`
  // is the index of the first entry to send. Other errors (a busy base, a
  // lost link) raise as the single put's do; then the entries of the calls
  // answered before stand.
  TPutResult PutEntries(const std::vector<TEntryPut>& entries, size_t from = 0);
  // Whether the service checks entries for this client: the session was
  // accepted with link protocol version LinkProtocol::CheckVersion or later.
  bool CanCheckEntries() const;
  // The checks that a put makes of each entry, run by the service in order
  // without a bracket and without storing anything, the entries sized
  // together as one bracket's puts; packed as PutEntries. Taken is the
  // number of entries that pass; Refused names the first one a put would
  // refuse (index Taken), with the service's code and message. Raises a
  // clear error when the service cannot check (CanCheckEntries), and as
  // PutEntries for a lost link.
  TPutResult CheckEntries(const std::vector<TEntryPut>& entries);
  // One entry: the message that its put would be refused with, or empty.
  std::string CheckEntry(const std::u16string& title, const std::u16string& body);

  void Dispatch(TMessage& message) override;

  std::u16string Name;
  std::u16string ShortName;
  std::u16string Description;
  int32_t Version = 0;
  int32_t TitleLocale = 0;
  int32_t BodyLocale = 0;
  std::u16string FirstLetters;
  std::u16string Alphabet;
  bool IsProtected = false;
  bool IsCompressed = false;
  double CreatedAt = 0;
  int32_t Count = 0;
  TProgressEvent OnProgress;
  int32_t OrderKey = 0;
  // How often the service reported that it reopened the dictionary (its
  // names rewritten or its content rebuilt) since this proxy was made.
  int32_t ReopenCount = 0;
  // Called (inside the service's notice) each time ReopenCount grows.
  TChangeEvent OnReopened;

 private:
  void setText(const std::u16string& cached, const std::u16string& text, uint16_t item,
               UINT method);
  void ParamsChanged();
  void Progress(TMessage& message);
  // The entries from `from` on, in calls of `method` (PutEntries or
  // CheckEntries) of at most LinkProtocol::BatchBytes each, up to the first
  // refused entry.
  TPutResult sendEntries(UINT method, const std::vector<TEntryPut>& entries, size_t from);
};

// Proxy of one cursor over the merged titles of a set's bases.
class TVocabCursor : public TChangeObject {
 public:
  explicit TVocabCursor(TNotifyObject* owner);

  void First();
  void Last();
  bool Prior();
  bool Next();
  bool Seek(const std::u16string& text, bool mode = true);
  // Moves this cursor to `other`'s position; sends nothing when they already
  // stand on the same position.
  void Assign(TVocabCursor* other);
  // The current title's body in Bases[index] (empty when that base has no
  // entry for it). REQUIRES: 0 <= index < Bases.Count().
  std::u16string GetBody(int index);
  // One call for up to `count` entries, starting at the current title; with
  // `withBodies`, each entry's body in every base that holds it. The cursor
  // ends on the last entry read (its state arrives before this returns), as
  // after First/Next calls over the same entries. The service may answer
  // fewer than `count` (at LinkProtocol::BatchBytes of answer, at the last
  // title, at an unreadable body: see TCursorBatch).
  TCursorBatch ReadEntries(int count, bool withBodies);
  // The same, starting at the title after the current one: one Next, then
  // ReadEntries. A walk reads its first batch with ReadEntries and every
  // further one with ReadNext.
  TCursorBatch ReadNext(int count, bool withBodies);
  // Whether the service answers the batch reads above for this client: the
  // session was accepted with LinkProtocol::BatchVersion or later.
  bool CanReadEntries() const;
  // The same walking backwards: up to `count` entries from the current title
  // (ReadBackward) or from the one before it (ReadPrior), answered in walk
  // order (descending), the cursor ending on the last one read as after as
  // many Prior calls. AtEnd then says that no title precedes the last entry
  // read. REQUIRES: CanReadBackward(); otherwise a clear error is raised
  // and nothing is sent.
  TCursorBatch ReadBackward(int count, bool withBodies);
  TCursorBatch ReadPrior(int count, bool withBodies);
  // Whether the session was accepted with LinkProtocol::BackwardVersion or
  // later; a client of an older service steps back with Prior instead.
  bool CanReadBackward() const;

  void StateChanged() override;

  TVocabBaseList Bases;
  int32_t Position = -1;
  std::u16string Title;
  bool AtEnd = false;

 private:
  bool queryOutcome(UINT method);
  // `from` is one of LinkProtocol's ReadFrom values.
  TCursorBatch readEntries(int count, bool withBodies, int32_t from);
  // Proxies of the base windows, ordered as StateChanged orders Bases.
  std::vector<TVocabBase*> proxiesOf(const std::vector<HWND>& windows) const;
};
