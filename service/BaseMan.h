// The base manager: one per service. It creates and frees base sets, keeps
// one dictionary reader per open file (shared by every base and client that
// opens the file), and creates empty dictionary files. Also the service's
// folders: the data folder (the working folder) and its "Dic/" folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/LinkShared.h"

class TCustomBaseSet;
class TVocabTable;

// The data folder: $DICORUM_DATA when set, else the program's folder when it
// is writable, else $XDG_DATA_HOME/dicorum (~/.local/share/dicorum).
std::string ResolveDataFolder();
// Creates the data folder and its "Dic/" folder, makes the data folder the
// working folder and sets DicFolder(). Raises the system error.
void EnterDataFolder(const std::string& data_folder);
// The dictionary folder, ending with "/".
const std::string& DicFolder();
void SetDicFolder(std::string folder);

// Raises ELocal 186 unless `name` is a plain file name: not empty, no "/",
// no NUL, not "." or "..", no ".." component.
void CheckPlainFileName(const std::string& name);
// Paths compared without regard to letter case.
bool SameFileName(const std::string& a, const std::string& b);

// Objects of the service whose code is running now: a remote call they
// handle, or work that another object does on them. While an object calls a
// client back, the client may free that very object (close a base that tells
// it of a rebuild, free the set of a cursor that pushes its state): the free
// answers at once and the object leaves its client then, but it is deleted
// only once its own code is over (FreeWhenIdle).
class TActiveGuard {
 public:
  explicit TActiveGuard(const TNotifyObject* object);
  // The last guard of an object that was freed meanwhile deletes it.
  ~TActiveGuard();
  TActiveGuard(const TActiveGuard&) = delete;
  TActiveGuard& operator=(const TActiveGuard&) = delete;

 private:
  const TNotifyObject* object_;
};
bool IsActive(const TNotifyObject* object);
// Some object is active, or freed and waiting for its code to end.
bool AnyActive();
// Frees an object of the service's tree (created with `new`, owned by the
// lists that hold it). It leaves every list at once. When it is active, or
// owns an object that waits so, it is detached instead: it calls its client
// no more (Peer 0), answers none of its calls (they fail as calls on a window
// that is gone), and is deleted once neither holds any longer.
// REQUIRES: nobody but the lists of the service owns `object`.
void FreeWhenIdle(TLinkObject* object);
// True for an object that FreeWhenIdle detached and that is not deleted yet.
bool IsDetached(const TNotifyObject* object);

// Logic of the base manager.
class TCustomBaseMan : public TLinkObject {
 public:
  explicit TCustomBaseMan(TNotifyObject* owner);
  // Logs remaining base sets and readers, then frees them.
  ~TCustomBaseMan() override;

  virtual std::unique_ptr<TVocabTable> NewReader() = 0;
  virtual std::unique_ptr<TCustomBaseSet> NewBaseSetObject() = 0;
  virtual void CreateBaseFile(const std::string& path, uint32_t title_locale, uint32_t body_locale,
                              bool is_protected, bool compressed) = 0;

  int AddBaseSet();
  // Frees the set and what it holds (TCustomBaseSet::FreeContents), each
  // object as FreeWhenIdle does.
  void DestroyBaseSet(int index);
  // The open reader of the file at `path`, opened as needed: the reader of
  // the same path (compared exactly) or of the same file (device and inode)
  // when there is one.
  TVocabTable* NewBase(const std::string& path);
  // The reader whose path is `path` or whose file is the one at `path`, or null.
  TVocabTable* ReaderOf(const std::string& path) const;

  TNotifyList Readers;
  TNotifyList BaseSets;
};

// The remote methods of the base manager.
class TBaseMan : public TCustomBaseMan {
 public:
  explicit TBaseMan(TNotifyObject* owner);
  void Dispatch(TMessage& message) override;
};

class TCustomVocabMan : public TBaseMan {
 public:
  explicit TCustomVocabMan(TNotifyObject* owner);
  std::unique_ptr<TVocabTable> NewReader() override;
  std::unique_ptr<TCustomBaseSet> NewBaseSetObject() override;
  void CreateBaseFile(const std::string& path, uint32_t title_locale, uint32_t body_locale,
                      bool is_protected, bool compressed) override;
};

// The base manager class the manager creates.
class TVocabMan : public TCustomVocabMan {
 public:
  explicit TVocabMan(TNotifyObject* owner);
};
