// The editor's session with the service: see Session.h.
#include "editor/Session.h"

#include <QCoreApplication>
#include <QTimer>
#include <vector>

#include "client/EditorServerUnit.h"
#include "editor/EditorStrings.h"
#include "editor/PendingUpdates.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

namespace {

// A call that waits past the peer timeout: the person chooses.
bool AskWaitForService(HWND) {
  return MessageBox(0, edstr::kServiceSilent, edstr::kServiceCaption, MB_YESNO | MB_ICONWARNING) ==
         IDYES;
}

// Closes an open bracket of parameters whatever happens; an error of the
// close itself goes on only when nothing else is on its way.
template <class Work>
void WithParams(TVocabBase* base, Work work) {
  base->BeginParams();
  try {
    work();
  } catch (...) {
    try {
      base->EndParams();
    } catch (const std::exception&) {
    }
    throw;
  }
  base->EndParams();
}

}  // namespace

TEditorSession::TEditorSession(TPendingUpdates& updates, QObject* parent)
    : QObject(parent), updates_(updates) {
  // A request that waited for the pending updates is served once they are
  // applied or discarded.
  connect(&updates_, &TPendingUpdates::Changed, this, [this] {
    if (request_waiting_ && !Locked()) serveRequest();
  });
}

TEditorSession::~TEditorSession() { Release(); }

void TEditorSession::Connect(const std::string& programPath) {
  client_ = std::make_unique<TBaseClient>();
  client_->ApplicationTitle = edstr::kProductName;
  // The wait for a starting service runs no event loop of the editor's.
  client_->OnLinkLost = [this] {
    link_lost_ = true;
    QTimer::singleShot(0, this, [this] { emit LinkBroken(); });
  };
  SetPeerTimeout(SilentServiceMs);
  SetPeerSilentHandler(AskWaitForService);
  client_->ConnectService(programPath);
  base_set_ = client_->VocabMan->NewBaseSet();
  server_ = std::make_unique<TEditorServer>();
  server_->OnShowEntry = MakeMethod<&TEditorSession::onShowEntry>(this);
}

void TEditorSession::setCurrent(TVocabBase* base) {
  current_ = base;
  if (current_ != nullptr) current_->OnReopened = MakeMethod<&TEditorSession::baseChanged>(this);
}

void TEditorSession::baseChanged(TNotifyObject*) {
  // Runs inside the service's notice: the views follow after it.
  if (content_posted_) return;
  content_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    content_posted_ = false;
    emit CurrentContentChanged();
  });
}

void TEditorSession::closeCurrent() noexcept {
  if (current_ == nullptr) return;
  TVocabBase* closing = current_;
  current_ = nullptr;
  closing->OnReopened = {};
  try {
    if (base_set_ != nullptr) base_set_->CloseBase(closing);
  } catch (const std::exception&) {
    // A service that is gone has closed it for us.
  }
}

void TEditorSession::Release() noexcept {
  server_.reset();
  if (!link_lost_) closeCurrent();
  current_ = nullptr;
  // The service may be gone already; what it would say changes nothing now.
  try {
    if (!link_lost_ && base_set_ != nullptr && client_ != nullptr)
      client_->VocabMan->FreeBaseSet(base_set_);
    if (!link_lost_ && client_ != nullptr && client_->Peer != 0) client_->DisconnectService();
  } catch (const std::exception&) {
  }
  base_set_ = nullptr;
  try {
    client_.reset();
  } catch (const std::exception&) {
  }
}

TEditorSession::THold::THold(TEditorSession& session) : session_(session) { ++session_.holds_; }

TEditorSession::THold::~THold() {
  if (--session_.holds_ == 0 && session_.request_waiting_ && !session_.request_posted_) {
    session_.request_posted_ = true;
    QTimer::singleShot(0, &session_, [s = &session_] {
      s->request_posted_ = false;
      s->serveRequest();
    });
  }
}

TVocabBase& TEditorSession::SourceBase() const {
  if (current_ == nullptr) throw Exception(edstr::kNoDictionary);
  if (current_->Version != 3) throw Exception(edstr::kUnknownVersion);
  return *current_;
}

bool TEditorSession::Locked() const { return holds_ > 0 || !updates_.Empty(); }

bool TEditorSession::Open(const QString& fileName) {
  if (base_set_ == nullptr) return false;
  if (current_ != nullptr &&
      QString::fromStdString(current_->GetFileName()).compare(fileName, Qt::CaseInsensitive) == 0)
    return true;
  if (Locked()) return false;
  THold hold(*this);
  closeCurrent();
  try {
    if (!fileName.isEmpty()) setCurrent(base_set_->OpenBase(Wide(fileName)));
  } catch (...) {
    emit CurrentChanged();
    throw;
  }
  emit CurrentChanged();
  return true;
}

void TEditorSession::RequestShowEntry(const QString& fileName, const QString& title) {
  request_file_ = fileName;
  request_title_ = title;
  request_waiting_ = true;
  if (request_posted_) return;
  request_posted_ = true;
  // Never inside the link call that brought it.
  QTimer::singleShot(0, this, [this] {
    request_posted_ = false;
    serveRequest();
  });
}

void TEditorSession::serveRequest() {
  if (!request_waiting_) return;
  // Pending updates keep their dictionary; the request may go to it only.
  if (holds_ > 0) return;
  if (!updates_.Empty() && current_ != nullptr &&
      QString::fromStdString(current_->GetFileName()).compare(request_file_, Qt::CaseInsensitive) !=
          0)
    return;
  request_waiting_ = false;
  emit ShowEntryRequested(request_file_, request_title_);
}

void TEditorSession::onShowEntry(TNotifyObject*, const std::string& fileName,
                                 const std::u16string& title) {
  RequestShowEntry(QString::fromStdString(fileName), Wide(title));
}

void TEditorSession::CreateBase(const TNewBase& base) {
  if (client_ == nullptr || client_->VocabMan == nullptr) return;
  THold hold(*this);
  TVocabBaseSet* set = client_->VocabMan->NewBaseSet();
  try {
    set->CreateBase(Wide(base.FileName), base.TitleLocale, base.BodyLocale, base.Protect,
                    base.Compress);
    TVocabBase* created = set->OpenBase(Wide(base.FileName));
    try {
      WithParams(created, [&] {
        created->SetName(Wide(base.Name));
        created->SetShortName(Wide(base.ShortName));
        created->SetDescription(Wide(base.Description));
      });
    } catch (...) {
      set->CloseBase(created);
      throw;
    }
    set->CloseBase(created);
  } catch (...) {
    client_->VocabMan->FreeBaseSet(set);
    throw;
  }
  client_->VocabMan->FreeBaseSet(set);
}

void TEditorSession::SetNames(const QString& name, const QString& shortName,
                              const QString& description) {
  if (current_ == nullptr) return;
  THold hold(*this);
  TVocabBase* base = current_;
  WithParams(base, [&] {
    base->SetName(Wide(name));
    base->SetShortName(Wide(shortName));
    base->SetDescription(Wide(description));
  });
}

void TEditorSession::DeleteCurrent() {
  if (current_ == nullptr || base_set_ == nullptr || !updates_.Empty()) return;
  THold hold(*this);
  const std::u16string fileName = Utf8ToWide(current_->GetFileName());
  closeCurrent();
  try {
    base_set_->DeleteBase(fileName);
  } catch (...) {
    // The service has said why; the dictionary stays and is open again.
    std::exception_ptr error = std::current_exception();
    try {
      setCurrent(base_set_->OpenBase(fileName));
    } catch (const std::exception&) {
    }
    emit CurrentChanged();
    std::rethrow_exception(error);
  }
  emit CurrentChanged();
}

void TEditorSession::progress(void*, int32_t position, int32_t total, bool& abort) {
  abort = progress_ ? progress_(position, total) : false;
  stopped_ = stopped_ || abort;
}

int TEditorSession::Apply(const std::function<bool(int32_t, int32_t)>& progress) {
  if (current_ == nullptr || updates_.Empty()) return 0;
  THold hold(*this);
  TVocabBase* base = current_;  // stays current: the session is held
  struct Unhook {
    TEditorSession& s;
    TVocabBase* base;
    ~Unhook() {
      base->OnProgress = {};
      s.progress_ = nullptr;
    }
  } unhook{*this, base};
  progress_ = progress;
  stopped_ = false;
  base->OnProgress = MakeMethod<&TEditorSession::progress>(this);
  std::vector<int> applied;
  std::vector<std::pair<int, std::string>> refused;
  base->BeginUpdate();
  try {
    // In batches; a refused update is noted and the rest go on (those before
    // it stand in the bracket).
    std::vector<TEntryPut> puts;
    puts.reserve(static_cast<size_t>(updates_.Count()));
    for (int row = 0; row < updates_.Count(); ++row) {
      const TPendingUpdate& item = updates_.Item(row);
      puts.push_back({item.Title, item.Kind == ukDelete ? std::u16string() : item.Body});
    }
    size_t from = 0;
    while (from < puts.size()) {
      const TPutResult put = base->PutEntries(puts, from);
      for (size_t i = 0; i < put.Taken; ++i) applied.push_back(static_cast<int>(from + i));
      from += put.Taken;
      if (!put.Refused) break;
      refused.emplace_back(static_cast<int>(from), put.Message);
      ++from;
    }
  } catch (...) {
    try {
      base->DiscardChanges();
      base->EndUpdate();
    } catch (const std::exception&) {
    }
    throw;
  }
  base->EndUpdate();
  // A stopped rebuild keeps the dictionary as it was: nothing was applied.
  if (stopped_) throw EAbort("stopped");
  updates_.Settle(applied, refused);
  return static_cast<int>(refused.size());
}
