// Base sets: a client's working set of open dictionaries ("bases") over the
// dictionary folder, with the cursors that walk their merged titles. Position
// i of every cursor's per-base positions belongs to Bases[i]; the set keeps
// the two in step when bases open and close.
//
// File names from clients are plain names inside the dictionary folder: a
// name with a path separator, "..", or a NUL is refused (code 186) before any
// file is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/AutoObject.h"

class TCustomBase;
class TCustomBaseMan;
class TCustomCursor;

// Logic of a base set.
class TCustomBaseSet : public TChangeObject {
 public:
  explicit TCustomBaseSet(TNotifyObject* owner);
  // Frees what is left (FreeContents).
  ~TCustomBaseSet() override;
  // Logs remaining cursors and bases, then frees them (FreeWhenIdle): a set
  // that goes takes them along, since nothing could reach them any more.
  void FreeContents();

  // The set's bracket also brackets every cursor, so that cursors notify
  // their proxies once the set's change is complete.
  void BeginUpdate() override;
  void EndUpdate() override;
  // Every cursor seeks its own title again, then the inherited notification.
  void DoChange() override;
  // Marks the set active while it handles a message.
  void WndProc(TMessage& message) override;

  virtual std::unique_ptr<TCustomCursor> NewCursorObject() = 0;
  virtual std::unique_ptr<TCustomBase> NewBaseObject() = 0;

  // Names of the "*.dic" files of the dictionary folder that are not folders.
  std::vector<std::string> GetFileList();
  int NewCursor();
  void FreeCursor(int index);
  // Returns the new base's index; `window` gets its window. Refuses (181) a
  // file the set holds already: the same name in any letter case, or the same
  // file under another name. When telling the client and the cursors fails,
  // the base is closed again before the error goes on.
  int OpenBase(const std::string& file_name, HWND* window = nullptr);
  void CloseBase(int index);
  void CreateBaseFile(const std::string& file_name, uint32_t title_locale, uint32_t body_locale,
                      bool is_protected, bool compressed);
  void DeleteBaseFile(const std::string& file_name);

  TNotifyList Cursors;
  TNotifyList Bases;

 protected:
  TCustomBaseMan* BaseMan() const;
  // Told by a reader whose content changed: every cursor finds its title again.
  void ReaderChangedHandler(TNotifyObject* reader);

 private:
  // Calls fn on each cursor that is still in the set when its turn comes.
  template <class F>
  void ForEachCursor(F fn);
  void FreeBase(TCustomBase* base);
  // Pushes the new list of bases in a bracket of the set, so that every
  // cursor finds its title again before the client is told of the change.
  void BasesChanged();
};

// The remote methods of a base set and its pushed state (the list of bases).
class TBaseSet : public TCustomBaseSet {
 public:
  explicit TBaseSet(TNotifyObject* owner);
  void SendState() override;
  void Dispatch(TMessage& message) override;
};

class TCustomVocabBaseSet : public TBaseSet {
 public:
  explicit TCustomVocabBaseSet(TNotifyObject* owner);
  std::unique_ptr<TCustomCursor> NewCursorObject() override;
  std::unique_ptr<TCustomBase> NewBaseObject() override;
};

// The base set class the base manager creates.
class TVocabBaseSet : public TCustomVocabBaseSet {
 public:
  explicit TVocabBaseSet(TNotifyObject* owner);
};
