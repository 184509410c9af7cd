// The editor's session with the service, without widgets: the client and its
// base set, the current dictionary, the editor's callback object, and the
// dictionary commands. It is the only place where the current dictionary
// changes, and it guards that change: while updates are pending, while a
// dialog holds the dictionary (THold) or while a command runs, a switch is
// refused, and a request of another program (ShowEntry) waits. Such a request
// never acts inside the link call that brought it: it is queued and served
// from Qt's loop once the session is free (see platform/QtLinkHook.h for the
// rule behind it).
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/BaseClientUnit.h"

class TEditorServer;
class TPendingUpdates;

class TEditorSession : public QObject {
  Q_OBJECT

 public:
  // How long a call may wait for a silent service before the editor asks
  // whether to wait on.
  // (A setting of the process: tests shorten it.)
  static inline int SilentServiceMs = 10000;

  // `updates` are the pending updates of the current dictionary (they hold
  // the session while not empty). The session does not own them.
  explicit TEditorSession(TPendingUpdates& updates, QObject* parent = nullptr);
  // Releases what Release has not; never throws.
  ~TEditorSession() override;

  // Finds or starts the service from the folder of `programPath`, connects,
  // makes the base set and the callback object.
  void Connect(const std::string& programPath);
  // Closes the current dictionary, frees the set and disconnects. Errors of
  // a service that is gone are swallowed: there is nobody left to tell.
  // REQUIRES: whatever holds cursors of the set has released them.
  void Release() noexcept;

  TBaseClient* Client() const { return client_.get(); }
  TVocabBaseSet* BaseSet() const { return base_set_; }
  TVocabBase* CurrentBase() const { return current_; }
  // The current dictionary, whose entries' source is read and written:
  // raises when none is open or when its version is not the one this editor
  // writes.
  TVocabBase& SourceBase() const;
  bool Connected() const { return client_ != nullptr && client_->Peer != 0; }
  bool LinkLost() const { return link_lost_; }

  // Holds the current dictionary for the life of the object (a dialog that
  // shows it, a command that works on it).
  class THold {
   public:
    explicit THold(TEditorSession& session);
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TEditorSession& session_;
  };
  // True while the current dictionary must not change.
  bool Locked() const;
  bool Busy() const { return holds_ > 0; }

  // Makes `fileName` the current dictionary (empty: none). False, changing
  // nothing, while Locked(); true when it is current (also when it was).
  bool Open(const QString& fileName);

  // A request to show `title` of the dictionary `fileName`: kept (the latest
  // one wins) and handed on by ShowEntryRequested once the session is free.
  void RequestShowEntry(const QString& fileName, const QString& title);
  bool RequestWaiting() const { return request_waiting_; }

  // The dictionary commands. CreateBase makes and names a new dictionary in a
  // set of its own; SetNames renames the current one; DeleteCurrent closes and
  // deletes it (opened again when the service refuses).
  struct TNewBase {
    QString FileName, Name, ShortName, Description;
    int32_t TitleLocale = 0, BodyLocale = 0;
    bool Protect = false, Compress = false;
  };
  void CreateBase(const TNewBase& base);
  void SetNames(const QString& name, const QString& shortName, const QString& description);
  void DeleteCurrent();

  // Puts every pending update into the current dictionary in one bracket,
  // with the rebuild's progress reported to `progress` (its answer: abort).
  // Refused updates stay pending with the service's reason; the others go.
  // Returns how many were refused. An error of the bracket itself (the
  // rebuild failed) leaves every update pending and is raised; so does a stop
  // (EAbort, which no one reports).
  int Apply(const std::function<bool(int32_t, int32_t)>& progress);

 signals:
  // After the current dictionary changed (or closed).
  void CurrentChanged();
  // A queued ShowEntry, served now that the session is free.
  void ShowEntryRequested(const QString& fileName, const QString& title);
  // The service stopped answering the keep-alive: the link is gone for good.
  void LinkBroken();
  // The current dictionary was rebuilt or renamed (by this editor or by
  // another client): what is shown of it may be stale. Queued, once per burst.
  void CurrentContentChanged();

 private:
  void serveRequest();
  void closeCurrent() noexcept;
  void onShowEntry(TNotifyObject* sender, const std::string& fileName, const std::u16string& title);
  void progress(void* sender, int32_t position, int32_t total, bool& abort);
  void baseChanged(TNotifyObject* sender);
  void setCurrent(TVocabBase* base);

  TPendingUpdates& updates_;
  std::unique_ptr<TBaseClient> client_;
  std::unique_ptr<TEditorServer> server_;
  TVocabBaseSet* base_set_ = nullptr;
  TVocabBase* current_ = nullptr;
  int holds_ = 0;
  bool link_lost_ = false;
  bool request_waiting_ = false;
  bool request_posted_ = false;
  bool content_posted_ = false;
  bool stopped_ = false;  // the person stopped the running Apply's rebuild
  QString request_file_, request_title_;
  std::function<bool(int32_t, int32_t)> progress_;
};
