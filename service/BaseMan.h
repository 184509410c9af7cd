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
// client back, the client may ask for that very object to be freed; such a
// request is refused instead of pulling the object from under its own code.
class TActiveGuard {
 public:
  explicit TActiveGuard(const void* object);
  ~TActiveGuard();
  TActiveGuard(const TActiveGuard&) = delete;
  TActiveGuard& operator=(const TActiveGuard&) = delete;

 private:
  const void* object_;
};
bool IsActive(const void* object);
bool AnyActive();
// Raises an error naming `what` when the object is active.
void CheckNotActive(const void* object, const char* what);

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
