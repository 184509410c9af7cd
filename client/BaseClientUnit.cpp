// The proxies of the service's objects: the base manager, base sets, open
// bases and cursors. TBaseClient (starting and finding the service) is in
// ServiceConnection.cpp.
#include "client/BaseClientUnit.h"

#include <algorithm>
#include <cstring>

#include "client/ClientStrings.h"
#include "dictionary/LocaleUtils.h"

using namespace client_strings;

namespace {

// The link protocol version of the session a proxy belongs to.
int32_t SessionVersion(const TNotifyObject* object) {
  // The session's version is the client's (base set, base manager, client).
  for (const TNotifyObject* o = object; o != nullptr; o = o->Owner)
    if (const auto* client = dynamic_cast<const TBaseClient*>(o)) return client->LinkVersion;
  return LinkProtocol::Version;  // a proxy outside a client's tree speaks this build's version
}

// Raises the clear error of a method that the session's version lacks,
// instead of calling it (an older service would answer "not implemented").
void RequireVersion(const TNotifyObject* object, int32_t version, const char* work) {
  // Compares the version the session was accepted with, not this build's, and raises before
  // anything is written to Transfer, so no message reaches the service.
  if (SessionVersion(object) < version)
    throw ELocal(Format(kTooOldFor, work, version), kStatusNotImplemented);
}

}  // namespace

// ---------------------------------------------------------------------------
// TVocabMan

TVocabMan::TVocabMan(TNotifyObject* owner) : TAutoObject(owner) {}

// Sets are popped from the back, so they are destroyed in the reverse order of NewBaseSet; no
// FreeBaseSet message is sent to the service here.
TVocabMan::~TVocabMan() {
  // Sets are freed last first, as they were made.
  while (!sets_.empty()) sets_.pop_back();
}

// The answer's Handle item names the service's new set; the proxy is stored only after Attach
// succeeds, so a failed attach destroys it with the local pointer.
TVocabBaseSet* TVocabMan::NewBaseSet() {
  Transfer->ResetWrite();
  Query(LinkMsg::NewBaseSet);
  const HWND window = Transfer->ReadInteger(LinkItem::Handle);
  auto set = std::make_unique<TVocabBaseSet>(this);
  set->Transfer->ResetWrite();
  set->Attach(window);
  sets_.push_back(std::move(set));
  return sets_.back().get();
}

// The service is told first; if Query raises, the proxy stays in sets_. Afterwards `set` is
// destroyed and must not be used; a pointer not in sets_ is still sent, but nothing is removed
// here.
void TVocabMan::FreeBaseSet(TVocabBaseSet* set) {
  if (!set) return;
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::Handle, set->Peer);
  Query(LinkMsg::FreeBaseSet);
  auto it = std::find_if(sets_.begin(), sets_.end(), [&](auto& s) { return s.get() == set; });
  if (it != sets_.end()) sets_.erase(it);
}

// ---------------------------------------------------------------------------
// TVocabBaseList

TVocabBase* TVocabBaseList::operator[](int index) const {
  // The cast assumes the list holds TVocabBase proxies, as StateChanged adds them.
  return static_cast<TVocabBase*>(TNotifyList::operator[](index));
}

// ---------------------------------------------------------------------------
// TVocabBaseSet

TVocabBaseSet::TVocabBaseSet(TNotifyObject* owner) : TChangeObject(owner) {}

TVocabBaseSet::~TVocabBaseSet() {
  // Close what is still open, last first. A base the service did not drop
  // (no link, or the set is gone there already) is freed here all the same.
  while (Bases.Count() > 0) {
    TVocabBase* base = Bases[Bases.Count() - 1];
    try {
      CloseBase(base);
    } catch (const std::exception&) {
    }
    // CloseBase's nested push normally frees the proxy, leaving another base last; freeBase runs
    // only when the same base is still last, so a proxy is never freed twice.
    if (Bases.Count() > 0 && Bases[Bases.Count() - 1] == base) freeBase(base);
  }
  cursors_.clear();
}

// An owned proxy is destroyed, which takes it out of its notify lists; a base in Bases that this
// set does not own is only taken out of Bases.
void TVocabBaseSet::freeBase(TVocabBase* base) {
  auto it = std::find_if(owned_bases_.begin(), owned_bases_.end(),
                         [&](auto& b) { return b.get() == base; });
  if (it != owned_bases_.end()) {
    owned_bases_.erase(it);  // the proxy leaves every notify list
  } else {
    Bases.Remove(base);
  }
}

// After the query, a set without a peer reads no answer and returns an empty list; otherwise Count
// names follow, each turned into UTF-8.
TFilePathArray TVocabBaseSet::GetFileList() {
  Transfer->ResetWrite();
  Query(LinkMsg::GetFileList);
  TFilePathArray files;
  if (!Peer) return files;
  const int32_t n = Transfer->ReadInteger(LinkItem::Count);
  for (int32_t i = 0; i < n; ++i)
    files.push_back(WideToUtf8(Transfer->ReadWideString(LinkItem::FileName)));
  return files;
}

TVocabCursor* TVocabBaseSet::NewCursor() {
  Transfer->ResetWrite();
  Query(LinkMsg::NewCursor);
  const HWND window = Transfer->ReadInteger(LinkItem::Handle);
  auto cursor = std::make_unique<TVocabCursor>(this);
  TVocabCursor* result = cursor.get();
  // The cursor is stored before Attach; if the attach raises, it is popped and destroyed and the
  // error goes on, so cursors_ is left as it was.
  cursors_.push_back(std::move(cursor));
  try {
    result->Transfer->ResetWrite();
    result->Attach(window);
  } catch (...) {
    cursors_.pop_back();
    throw;
  }
  return result;
}

// As FreeBaseSet: the service first, then the proxy, which is destroyed; a null pointer sends
// nothing.
void TVocabBaseSet::FreeCursor(TVocabCursor* cursor) {
  if (!cursor) return;
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::Handle, cursor->Peer);
  Query(LinkMsg::FreeCursor);
  auto it =
      std::find_if(cursors_.begin(), cursors_.end(), [&](auto& c) { return c.get() == cursor; });
  if (it != cursors_.end()) cursors_.erase(it);
}

TVocabBase* TVocabBaseSet::OpenBase(const std::u16string& fileName) {
  // Cleared so that only failures of the state push nested in this open's Query are looked at
  // below.
  attach_errors_.clear();
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::FileName, fileName);
  Query(LinkMsg::OpenBase);
  // Without a peer there is no answer: the window stays 0, no proxy matches and no close is sent.
  const HWND window = Peer ? Transfer->ReadInteger(LinkItem::Handle) : 0;
  // StateChanged already made and attached the proxy while Query ran; it is found here by its peer
  // window.
  for (int i = 0; i < Bases.Count(); ++i) {
    if (window && Bases[i]->Peer == window) return Bases[i];
  }
  // The service opened the base but its proxy could not be attached: the
  // base is closed again there, so that it does not linger in the set (every
  // later state push would list it), and the reason the attach got is the
  // error of this open.
  std::exception_ptr reason;
  // The error recorded for this open's window, if any; when several match, the last one wins.
  for (const auto& [failed, error] : attach_errors_) {
    if (failed == window) reason = error;
  }
  attach_errors_.clear();
  if (window) {
    try {
      Transfer->ResetWrite();
      Transfer->WriteInteger(LinkItem::Handle, window);
      Query(LinkMsg::CloseBase);
    } catch (const std::exception&) {
      // The open's own error is the one to report.
    }
  }
  // The attach's own exception, such as the service's ERemote, is raised as it is; only without
  // one does kOpenBaseError stand.
  if (reason) std::rethrow_exception(reason);
  throw Exception(kOpenBaseError);
}

// Nothing is removed locally: the set's destructor tells from Bases after this call whether the
// push already freed the proxy.
void TVocabBaseSet::CloseBase(TVocabBase* base) {
  if (!base) return;
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::Handle, base->Peer);
  Query(LinkMsg::CloseBase);
}

void TVocabBaseSet::CreateBase(const std::u16string& fileName, int32_t titleLocale,
                               int32_t bodyLocale, bool protect, bool compress) {
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::FileName, fileName);
  Transfer->WriteInteger(LinkItem::TitleLocale, titleLocale);
  Transfer->WriteInteger(LinkItem::BodyLocale, bodyLocale);
  Transfer->WriteBoolean(LinkItem::Protected, protect);
  Transfer->WriteBoolean(LinkItem::Compressed, compress);
  // Only sends the request; no answer is read and no proxy is made here.
  Query(LinkMsg::CreateBase);
}

void TVocabBaseSet::DeleteBase(const std::u16string& fileName) {
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::FileName, fileName);
  Query(LinkMsg::DeleteBase);
}

char16_t TVocabBaseSet::Letter(int index) const {
  // A negative index, or one at LetterCount() or beyond, raises; for Letters "abc", index 3 raises
  // and index 2 gives 'c'.
  if (index < 0 || index >= LetterCount()) throw Exception(kFirstCharError);
  return Letters[static_cast<size_t>(index)];
}

int TVocabBaseSet::LetterIndex(const std::u16string& text) const {
  if (text.empty()) return 0;
  // Only primary weights are compared, so any letter with the first character's primary weight
  // matches; rebuildLetters keeps one letter per weight, so the search direction matters only if
  // Letters was filled another way.
  const uint32_t w0 = CollationWeight(text[0], kWeightPrimary);
  for (int i = LetterCount() - 1; i >= 0; --i) {
    if (CollationWeight(Letters[static_cast<size_t>(i)], kWeightPrimary) == w0) return i;
  }
  return -1;
}

// The pushed state lists the windows of the set's bases in the service's
// order. Proxies of closed bases go, opened bases get a proxy (attached, so
// their parameters arrive before this returns). A base whose attach fails
// gets no proxy; the others are still attached, and the first failure is
// raised at the end (and kept for OpenBase).
void TVocabBaseSet::StateChanged() {
  // Every item is read before any call is made.
  const int32_t n = Transfer->ReadInteger(LinkItem::Count);
  std::vector<HWND> windows;
  for (int32_t i = 0; i < n; ++i) windows.push_back(Transfer->ReadInteger(LinkItem::Handle));
  // Holds only this push's failures; OpenBase reads them once its Query returns.
  attach_errors_.clear();

  // Walks downwards because freeBase takes the proxy out of Bases, which leaves the indices still
  // to visit unchanged.
  for (int j = Bases.Count() - 1; j >= 0; --j) {
    TVocabBase* base = Bases[j];
    if (std::find(windows.begin(), windows.end(), base->Peer) == windows.end()) freeBase(base);
  }
  std::exception_ptr first;
  for (HWND window : windows) {
    bool known = false;
    for (int j = 0; j < Bases.Count() && !known; ++j) known = Bases[j]->Peer == window;
    if (known) continue;
    auto base = std::make_unique<TVocabBase>(this);
    TVocabBase* proxy = base.get();
    // The proxy joins owned_bases_ and Bases before Attach, so freeBase can undo both when the
    // attach fails.
    owned_bases_.push_back(std::move(base));
    Bases.Add(proxy);
    try {
      proxy->Transfer->ResetWrite();
      proxy->Attach(window);
    } catch (...) {
      freeBase(proxy);
      attach_errors_.emplace_back(window, std::current_exception());
      if (!first) first = std::current_exception();
      continue;
    }
    // The change handler is added only after a successful attach, so a failed proxy never triggers
    // rebuildLetters.
    proxy->AddChangeHandler(MakeMethod<&TVocabBaseSet::BaseChanged>(this));
  }
  // Every window has been handled by now; only the first failure is raised, and later ones are
  // kept in attach_errors_ alone.
  if (first) std::rethrow_exception(first);
}

void TVocabBaseSet::DoChange() {
  // Letters is rebuilt before TChangeObject::DoChange runs, so whatever that call reaches already
  // sees the new letters.
  rebuildLetters();
  TChangeObject::DoChange();
}

void TVocabBaseSet::BaseChanged(TNotifyObject*) { rebuildLetters(); }

// Merges the first letters of every base, in Bases order, into one text that
// ascends strictly by primary weight; of equal weights the first met stays.
void TVocabBaseSet::rebuildLetters() {
  // Example: result "ac" and a base's "bc", with weights a < b < c, merge to "abc": a is taken,
  // then b, and of the two c's the earlier one stays while the base's is skipped.
  auto w = [](char16_t c) { return CollationWeight(c, kWeightPrimary); };
  std::u16string result;
  for (int k = 0; k < Bases.Count(); ++k) {
    const std::u16string& b = Bases[k]->FirstLetters;
    std::u16string merged;
    size_t i = 0, j = 0;
    while (i < result.size() || j < b.size()) {
      char16_t taken;
      if (i < result.size() && j < b.size()) {
        const uint32_t wa = w(result[i]), wb = w(b[j]);
        if (wa < wb) {
          taken = result[i++];
        } else if (wb < wa) {
          taken = b[j++];
        } else {
          taken = result[i++];
          ++j;
        }
      } else if (i < result.size()) {
        taken = result[i++];
      } else {
        taken = b[j++];
      }
      // A letter whose weight is not above the last kept one is dropped, which also drops repeats
      // within one base and any letter out of order: a base's "ba" alone gives "b".
      if (merged.empty() || w(merged.back()) < w(taken)) merged += taken;
    }
    result = std::move(merged);
  }
  Letters = std::move(result);
}

// ---------------------------------------------------------------------------
// TVocabBase

TVocabBase::TVocabBase(TNotifyObject* owner) : TChangeObject(owner) {}

void TVocabBase::setText(const std::u16string& cached, const std::u16string& text, uint16_t item,
                         UINT method) {
  // An equal text returns before Query, so nothing is sent and no error can arise; the cache is
  // not written here.
  if (text == cached) return;
  Transfer->ResetWrite();
  Transfer->WriteWideString(item, text);
  Query(method);
}

void TVocabBase::SetName(const std::u16string& text) {
  setText(Name, text, LinkItem::DicName, LinkMsg::SetName);
}
void TVocabBase::SetShortName(const std::u16string& text) {
  setText(ShortName, text, LinkItem::ShortName, LinkMsg::SetShortName);
}
void TVocabBase::SetDescription(const std::u16string& text) {
  setText(Description, text, LinkItem::Description, LinkMsg::SetDescription);
}

std::string TVocabBase::GetFileName() {
  Transfer->ResetWrite();
  Query(LinkMsg::GetFileName);
  // Without a peer after the query, nothing is read and the name is empty.
  if (!Peer) return {};
  return WideToUtf8(Transfer->ReadWideString(LinkItem::BaseFileName));
}

double TVocabBase::GetCreatedAt() {
  Transfer->ResetWrite();
  Query(LinkMsg::GetCreatedAt);
  // Without a peer, the last pushed CreatedAt is returned instead of an answer.
  if (!Peer) return CreatedAt;
  return Transfer->ReadDouble(LinkItem::CreatedAt);
}

void TVocabBase::BeginParams() {
  Transfer->ResetWrite();
  Query(LinkMsg::BeginParams);
}

void TVocabBase::EndParams() {
  Transfer->ResetWrite();
  Query(LinkMsg::EndParams);
}

void TVocabBase::InsertEntry(const std::u16string& title, const std::u16string& body) {
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::Title, title);
  Transfer->WriteWideString(LinkItem::Body, body);
  Query(LinkMsg::InsertEntry);
}

void TVocabBase::UpdateEntry(const std::u16string& title, const std::u16string& body) {
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::Title, title);
  Transfer->WriteWideString(LinkItem::Body, body);
  Query(LinkMsg::UpdateEntry);
}

void TVocabBase::DeleteEntry(const std::u16string& title) {
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::Title, title);
  Query(LinkMsg::DeleteEntry);
}

void TPutResult::RaiseRefusal() const {
  // Raises ERemote with the stored message and code, only when Refused is set.
  if (Refused) throw ERemote(Message, Code);
}

TPutResult TVocabBase::PutEntries(const std::vector<TEntryPut>& entries, size_t from) {
  RequireVersion(this, LinkProtocol::BatchVersion, kBatchWork);
  return sendEntries(LinkMsg::PutEntries, entries, from);
}

bool TVocabBase::CanCheckEntries() const {
  return SessionVersion(this) >= LinkProtocol::CheckVersion;
}

TPutResult TVocabBase::CheckEntries(const std::vector<TEntryPut>& entries) {
  RequireVersion(this, LinkProtocol::CheckVersion, kCheckWork);
  return sendEntries(LinkMsg::CheckEntries, entries, 0);
}

std::string TVocabBase::CheckEntry(const std::u16string& title, const std::u16string& body) {
  // The entry is sent alone; the result is refused exactly when Taken is 0, and then its message
  // is returned.
  const TPutResult result = CheckEntries({TEntryPut{title, body}});
  return result.Refused ? result.Message : std::string();
}

TPutResult TVocabBase::sendEntries(UINT method, const std::vector<TEntryPut>& entries,
                                   size_t from) {
  TPutResult result;
  // Item sizes on the wire: a WideString is 6 bytes and its code units.
  auto entryBytes = [](const TEntryPut& e) { return 12 + 2 * (e.Title.size() + e.Body.size()); };
  size_t next = from;
  while (next < entries.size()) {
    size_t end = next, bytes = 0;
    // The do-while takes at least one entry per call, so an entry larger than BatchBytes by itself
    // is still sent, in a call of its own.
    do {
      bytes += entryBytes(entries[end]);
      ++end;
    } while (end < entries.size() && bytes + entryBytes(entries[end]) <= LinkProtocol::BatchBytes);
    Transfer->ResetWrite();
    const size_t size = 4 + 10 + bytes + 2;
    // The write buffer is grown beforehand when it cannot hold the count item, the entries and the
    // remaining fixed bytes.
    if (Transfer->WriteCapacity() < size) Transfer->Grow(size);
    Transfer->WriteInteger(LinkItem::Count, static_cast<int32_t>(end - next));
    for (size_t i = next; i < end; ++i) {
      Transfer->WriteWideString(LinkItem::Title, entries[i].Title);
      Transfer->WriteWideString(LinkItem::Body, entries[i].Body);
    }
    Query(method);
    // Without a peer the call ends with the entries taken by earlier calls.
    if (!Peer) return result;
    const int32_t taken = Transfer->ReadInteger(LinkItem::Taken);
    // An answer below 0 or above the number sent raises kBadBatchAnswer.
    if (taken < 0 || static_cast<size_t>(taken) > end - next)
      throw ELocal(Format(client_strings::kBadBatchAnswer, taken), kErrWrongReadID);
    // Taken counts from `from`, so the refused entry is entries[from + Taken]: from 10, next 40,
    // end 70 and taken 5 give Taken 35 and index 45.
    result.Taken = next - from + static_cast<size_t>(taken);
    if (static_cast<size_t>(taken) < end - next) {
      result.Refused = true;
      result.Code = Transfer->ReadInteger(LinkItem::RefusedCode);
      result.Message = WideToUtf8(Transfer->ReadWideString(LinkItem::RefusedText));
      return result;
    }
    next = end;
  }
  return result;
}

void TVocabBase::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case LinkMsg::ParamsChanged:
      ParamsChanged();
      return;
    case LinkMsg::BaseReopened:
      // ReopenCount grows before OnReopened runs, so the handler sees the new count.
      ++ReopenCount;
      if (OnReopened) OnReopened(this);
      return;
    case LinkMsg::Progress:
      Progress(message);
      return;
    default:
      TChangeObject::Dispatch(message);
  }
}

void TVocabBase::ParamsChanged() {
  // Every cached field is replaced from one push; no change handler is called from here.
  Name = Transfer->ReadWideString(LinkItem::DicName);
  ShortName = Transfer->ReadWideString(LinkItem::ShortName);
  Description = Transfer->ReadWideString(LinkItem::Description);
  Version = Transfer->ReadInteger(LinkItem::Version);
  TitleLocale = Transfer->ReadInteger(LinkItem::TitleLocale);
  BodyLocale = Transfer->ReadInteger(LinkItem::BodyLocale);
  FirstLetters = Transfer->ReadWideString(LinkItem::FirstLetters);
  Alphabet = Transfer->ReadWideString(LinkItem::Alphabet);
  Count = Transfer->ReadInteger(LinkItem::EntryCount);
  CreatedAt = Transfer->ReadDouble(LinkItem::CreatedAt);
  IsProtected = Transfer->ReadBoolean(LinkItem::Protected);
  IsCompressed = Transfer->ReadBoolean(LinkItem::Compressed);
}

void TVocabBase::Progress(TMessage&) {
  const int32_t position = Transfer->ReadInteger(LinkItem::ProgressDone);
  const int32_t total = Transfer->ReadInteger(LinkItem::ProgressTotal);
  bool abort = false;
  // Without a handler abort stays false; the answer goes back as the Outcome item written after
  // ResetWrite.
  if (OnProgress) OnProgress(this, position, total, abort);
  Transfer->ResetWrite();
  Transfer->WriteBoolean(LinkItem::Outcome, abort);
}

// ---------------------------------------------------------------------------
// TVocabCursor

TVocabCursor::TVocabCursor(TNotifyObject* owner) : TChangeObject(owner) {}

bool TVocabCursor::queryOutcome(UINT method) {
  Query(method);
  // False without a peer; otherwise the service's Outcome item.
  return Peer && Transfer->ReadBoolean(LinkItem::Outcome);
}

void TVocabCursor::First() {
  Transfer->ResetWrite();
  Query(LinkMsg::First);
}

void TVocabCursor::Last() {
  Transfer->ResetWrite();
  Query(LinkMsg::Last);
}

bool TVocabCursor::Prior() {
  Transfer->ResetWrite();
  return queryOutcome(LinkMsg::Prior);
}

bool TVocabCursor::Next() {
  Transfer->ResetWrite();
  return queryOutcome(LinkMsg::Next);
}

bool TVocabCursor::Seek(const std::u16string& text, bool mode) {
  Transfer->ResetWrite();
  Transfer->WriteWideString(LinkItem::Title, text);
  Transfer->WriteBoolean(LinkItem::SearchMode, mode);
  return queryOutcome(LinkMsg::Seek);
}

void TVocabCursor::Assign(TVocabCursor* other) {
  // A null cursor sends nothing, and neither does an equal cached Position, which is compared
  // without asking the service.
  if (!other || other->Position == Position) return;
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::Handle, other->Peer);
  Query(LinkMsg::Assign);
}

std::u16string TVocabCursor::GetBody(int index) {
  Transfer->ResetWrite();
  // The index is not checked here; Bases[index]'s peer window names the base to the service.
  Transfer->WriteInteger(LinkItem::Handle, Bases[index]->Peer);
  Query(LinkMsg::GetBody);
  if (!Peer) return {};
  return Transfer->ReadWideString(LinkItem::Body);
}

void TCursorBatch::RaiseFailure() const {
  if (Failed) throw ERemote(Message, Code);
}

bool TVocabCursor::CanReadEntries() const {
  return SessionVersion(this) >= LinkProtocol::BatchVersion;
}

bool TVocabCursor::CanReadBackward() const {
  return SessionVersion(this) >= LinkProtocol::BackwardVersion;
}

TCursorBatch TVocabCursor::ReadEntries(int count, bool withBodies) {
  return readEntries(count, withBodies, LinkProtocol::ReadFromCurrent);
}

TCursorBatch TVocabCursor::ReadNext(int count, bool withBodies) {
  return readEntries(count, withBodies, LinkProtocol::ReadFromNext);
}

TCursorBatch TVocabCursor::ReadBackward(int count, bool withBodies) {
  return readEntries(count, withBodies, LinkProtocol::ReadBackFromCurrent);
}

TCursorBatch TVocabCursor::ReadPrior(int count, bool withBodies) {
  return readEntries(count, withBodies, LinkProtocol::ReadBackFromPrior);
}

TCursorBatch TVocabCursor::readEntries(int count, bool withBodies, int32_t from) {
  RequireVersion(this, LinkProtocol::BatchVersion, kBatchWork);
  // Backward reads are told apart by `from` being ReadBackFromCurrent or above; both version
  // checks run before anything is written.
  if (from >= LinkProtocol::ReadBackFromCurrent)
    RequireVersion(this, LinkProtocol::BackwardVersion, kBackwardWork);
  TCursorBatch batch;
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::Count, count);
  Transfer->WriteBoolean(LinkItem::WithBodies, withBodies);
  Transfer->WriteInteger(LinkItem::ReadFrom, from);
  Query(LinkMsg::ReadEntries);
  // Without a peer the batch is empty and reports AtEnd, so a reading loop stops.
  if (!Peer) {
    batch.AtEnd = true;
    return batch;
  }
  TTransferMan& t = *Transfer;
  const int32_t n = t.ReadInteger(LinkItem::Count);
  // A count below 0 or above the one asked for raises kBadBatchAnswer.
  if (n < 0 || n > count) throw ELocal(Format(client_strings::kBadBatchAnswer, n), kErrWrongReadID);
  batch.Entries.resize(static_cast<size_t>(n));
  std::vector<HWND> windows;
  std::vector<std::pair<HWND, std::u16string>> bodies;  // reused from entry to entry
  for (TCursorEntry& entry : batch.Entries) {
    entry.Position = t.ReadInteger(LinkItem::Position);
    entry.Title = t.ReadWideString(LinkItem::Title);
    if (!withBodies) continue;
    const int32_t m = t.ReadInteger(LinkItem::Count);
    if (m < 0) throw ELocal(Format(client_strings::kBadBatchAnswer, m), kErrWrongReadID);
    // Cleared for each entry; their storage is kept for the next.
    windows.clear();
    bodies.clear();
    for (int32_t i = 0; i < m; ++i) {
      const HWND window = t.ReadInteger(LinkItem::Handle);
      bodies.emplace_back(window, t.ReadWideString(LinkItem::Body));
      windows.push_back(window);
    }
    // proxiesOf drops windows without a proxy and orders the rest by OrderKey; each body is then
    // moved to the slot of its base, so Bodies follows Bases.
    entry.Bases = proxiesOf(windows);
    for (TVocabBase* base : entry.Bases) {
      for (auto& [window, body] : bodies) {
        if (window == base->Peer) {
          entry.Bodies.push_back(std::move(body));
          break;
        }
      }
    }
  }
  // AtEnd is read after every entry's items, as it follows them in the answer.
  batch.AtEnd = t.ReadBoolean(LinkItem::Outcome);
  // The failure's items follow only when a body stopped the batch.
  if (t.NextItemIs(LinkItem::RefusedCode)) {
    batch.Failed = true;
    batch.Code = t.ReadInteger(LinkItem::RefusedCode);
    batch.Message = WideToUtf8(t.ReadWideString(LinkItem::RefusedText));
  }
  return batch;
}

std::vector<TVocabBase*> TVocabCursor::proxiesOf(const std::vector<HWND>& windows) const {
  std::vector<TVocabBase*> out;
  // The owner is taken to be a TVocabBaseSet, as NewCursor makes each cursor with its set as
  // owner.
  auto* set = static_cast<TVocabBaseSet*>(Owner);
  for (HWND window : windows) {
    TVocabBase* found = nullptr;
    for (int j = 0; j < set->Bases.Count() && !found; ++j) {
      if (set->Bases[j]->Peer == window) found = set->Bases[j];
    }
    if (!found) continue;
    // Insertion by OrderKey: an equal key goes before the earlier ones, so keys 2, 1, 2 from
    // windows A, B, C give B, C, A.
    size_t at = 0;
    while (at < out.size() && out[at]->OrderKey < found->OrderKey) ++at;
    out.insert(out.begin() + static_cast<ptrdiff_t>(at), found);
  }
  return out;
}

void TVocabCursor::StateChanged() {
  // Every item is read before Bases is replaced; pushed windows without a proxy in the set are
  // left out of Bases.
  const int32_t n = Transfer->ReadInteger(LinkItem::Count);
  std::vector<HWND> windows;
  for (int32_t i = 0; i < n; ++i) windows.push_back(Transfer->ReadInteger(LinkItem::Handle));
  const int32_t position = Transfer->ReadInteger(LinkItem::Position);
  std::u16string title = Transfer->ReadWideString(LinkItem::Title);
  const bool atEnd = Transfer->ReadBoolean(LinkItem::AtEnd);

  Bases.Clear();
  for (TVocabBase* base : proxiesOf(windows)) Bases.Add(base);
  Position = position;
  Title = std::move(title);
  AtEnd = atEnd;
}
