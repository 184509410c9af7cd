// Open bases: one client's open dictionary inside a base set, and the shared
// dictionary reader behind it.
//
// Every base of every client that opens one file is bound to the same
// `TVocabTable`, which counts its bases, arbitrates which base may update the
// dictionary (`UpdateDepth`) and tells the bases and base sets on it when the
// content or the names changed. A base collects the entry changes of an update
// bracket in the update table ("Updates.tmp" in the working folder); when the
// outermost bracket closes with changes it rebuilds the dictionary into a
// ".tmp" file beside it and renames that over the dictionary, so that a crash
// at any moment leaves the old or the new dictionary, never neither.
//
// Only one update bracket can be open in the whole service at a time (there
// is one update table file); a second one is refused with code 261, unless
// the client that holds the bracket is gone (its process has ended, or the
// service gave it up after TManager::kClientPatienceMs without an answer):
// its bracket then ends unapplied. A holder that is only busy or stopped
// keeps its bracket however long it takes; the other client may ask again.
//
// Which calls may nest. The service has one thread, but whenever it calls a
// client (a progress report during a rebuild, the new parameters and
// "reopened" after it, a change notice, the client check's ping) it runs the calls that clients
// make meanwhile, so any remote call can arrive in the middle of another one. While a base
// rebuilds:
//   - allowed: every read (names, parameters, titles, bodies, cursor moves:
//     the merge puts the shared reader back at its own position before each
//     read), entry checks (CheckEntries), opening and closing other bases,
//     cursors and base sets;
//   - refused with 261 ("now busy"): a put or a delete on the rebuilding
//     base, a new bracket on it or on any other base in the service, and
//     new names for the dictionary being rebuilt (EndParams);
//   - refused with 262: EndUpdate on the rebuilding base (its bracket is
//     being closed already).
// Freeing an object whose own call is running (closing the rebuilding base,
// a base that tells its client of a change, a cursor that pushes its state,
// or their base set) is no fault: the free answers success, the object
// leaves its client at once (its handle answers no further call, as one of
// an object that is gone, and it calls its client no more) and it is deleted
// when its running call returns. A rebuilding base so closed finishes its
// rebuild (its client asked for it with the closing bracket) and then goes;
// progress reports stop with the close. The manager's last release waits
// until no such object is left.
// A progress answer that fails counts as "abort": the rebuild stops and the
// dictionary stays as it was. When several clients are told of a change, a
// client that fails or has gone is skipped; the others are still told, and
// a client may close its bases while it is being told.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "container/UpdateTable.h"
#include "dictionary/DicTable.h"
#include "link/AutoObject.h"

// The shared reader of one dictionary file: the plain reader, plus what the
// service needs of it (a place in the base manager's Readers list, the count
// of bound bases, the change handlers of the bases on it).
class TVocabTable : public TNotifyObject, public TDicTable {
 public:
  explicit TVocabTable(TNotifyObject* owner);
  ~TVocabTable() override;

  // Counting the bound bases; Release at 0 frees the reader.
  void AddRef();
  void Release();

  void AddReaderHandler(const TChangeEvent& handler);
  void RemoveReaderHandler(const TChangeEvent& handler);
  void AddParamsHandler(const TChangeEvent& handler);
  void RemoveParamsHandler(const TChangeEvent& handler);

  // Calls every params handler with the reader.
  void NotifyParams();
  // Calls every reader handler except `except`'s (the base that changed the
  // content notifies its own client itself).
  void NotifyReader(const void* except);

  // The file name without its folder.
  std::string BaseFileName() const;

  int32_t RefCount = 0;
  int32_t UpdateDepth = 0;
  TChangeEventArray ReaderHandlers;
  TChangeEventArray ParamsHandlers;

 private:
  // Calls the handlers of a snapshot of `handlers` that are still registered
  // when their turn comes (a handler's remote call may close other bases).
  void CallHandlers(const TChangeEventArray& handlers, const void* except);
};

// Logic of an open base.
class TCustomBase : public TChangeObject {
 public:
  explicit TCustomBase(TNotifyObject* owner);
  // Ends an open update bracket without rebuilding, then unbinds the reader.
  ~TCustomBase() override;

  // Unbinds the current reader (handlers out, Release) and binds `reader`.
  virtual void SetReader(TVocabTable* reader);
  // Rebuild progress to the client; `abort` set by its answer.
  virtual void Progress(int32_t position, int32_t total, bool& abort);
  // The dictionary's parameters to the client.
  virtual void PushParams();
  // Tells the client that the reader was closed and opened again.
  virtual void SignalReopened();

  // Rebuilds when the bracket that closes carries changes, then notifies.
  void DoChange() override;
  // 261 when another base updates this dictionary or any bracket is open
  // elsewhere in the service; at the first level, refuses a dictionary whose
  // ".tmp" file could not be made (a link or a foreign file in its place) and
  // creates the update table.
  void BeginUpdate() override;
  // 262 without a matching bracket; drops the update table at the last level.
  void EndUpdate() override;

  // Marks the base active while it handles a message.
  void WndProc(TMessage& message) override;

  void BeginParams();
  void EndParams();
  // Rewrites the cached names into the file and tells every base on it.
  void ApplyParams();
  // Adds a pending change (an empty body deletes the entry). Refuses, with
  // the title in the message, what the rebuild could not compile: a blank
  // title, a title over kDicMaxTitleBytes in the dictionary's code page, a
  // body the encoder refuses, an entry that would take the file to 2 GiB.
  void PutEntry(const std::u16string& title, const std::u16string& body);
  // PutEntry for each (title, body) in order, inside one update bracket of
  // its own (so outside a client's bracket the dictionary is rebuilt once).
  // Stops at the first entry PutEntry refuses: the entries before it stand,
  // its error is shown and told in `refusal`. Returns how many were taken.
  // A bracket that cannot be opened, and the rebuild that closes it, raise
  // as PutEntry would.
  struct TRefusal {
    int32_t Code = 0;
    std::string Message;
  };
  size_t PutEntries(const std::vector<std::pair<std::u16string, std::u16string>>& entries,
                    TRefusal& refusal);
  // The checks of PutEntry's entry (no bracket, nothing stored) for each
  // entry in order, sized together as the puts of one bracket: the index of
  // the first entry a put would refuse, told in `refusal` (not shown), or
  // the number of entries when none would be.
  size_t CheckEntries(const std::vector<std::pair<std::u16string, std::u16string>>& entries,
                      TRefusal& refusal);
  // Merges the dictionary with the update table into a new file and puts it
  // in place of the old one.
  void Rebuild();

  // The reader, opened again if a failed replacement left it closed.
  TVocabTable& OpenReader();

  TVocabTable* Reader = nullptr;
  int32_t ParamsNesting = 0;
  std::unique_ptr<TUpdateTable> UpdateTable;
  std::u16string CachedName, CachedShortName, CachedDescription;

  // The base whose update bracket holds the update table, or null.
  static TCustomBase* Updating();

 protected:
  void ReaderChangedHandler(TNotifyObject* reader);
  void ParamsChangedHandler(TNotifyObject* reader);

 private:
  static TRefusal RefusalOf(const std::exception& e);
  // Ends the update bracket without a rebuild (the base closes, or its client
  // has gone).
  void AbandonBracket();
  // A bracket held by a base whose client is gone would block every other
  // update: it is abandoned. A client that is alive keeps its bracket.
  void ReclaimAbandonedBracket();
  // The title in the dictionary's code page and the most its put adds.
  struct TCheckedEntry {
    std::string Word;
    uint64_t Growth = 0;
  };
  // What PutEntry refuses of an entry itself, on a dictionary that may grow
  // to `size` bytes so far: raises as PutEntry does.
  TCheckedEntry CheckEntry(const std::u16string& title, const std::u16string& body, uint64_t size);
  void CreateUpdateTable();
  void DropUpdateTable();
  // Puts the compiled ".tmp" file in place of the dictionary.
  void ReplaceFile(const std::string& temp_path);

  bool rebuilding_ = false;
  // While a bracket is open: how large the rebuilt dictionary may grow with
  // the puts taken so far, at most. A put that would take it to 2 GiB, where
  // the compiler stops, is refused.
  uint64_t bracket_size_ = 0;
};

// The remote methods of a base.
class TBase : public TCustomBase {
 public:
  explicit TBase(TNotifyObject* owner);

  void Progress(int32_t position, int32_t total, bool& abort) override;
  void PushParams() override;
  void SignalReopened() override;

  void Dispatch(TMessage& message) override;
};
