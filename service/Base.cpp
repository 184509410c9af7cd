// Open bases and their shared readers: see Base.h.
#include "service/Base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>

#include "dictionary/BodyCodec.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/DicCompiler.h"
#include "link/RemoteMethods.h"
#include "platform/MessageBox.h"
#include "service/BaseMan.h"
#include "service/Strings.h"

namespace {

TCustomBase* g_updating = nullptr;

// The dictionary's name for messages; the file name when the reader is closed.
std::string NameOf(TVocabTable* reader) {
  if (!reader) return std::string();
  if (!reader->IsOpen()) return reader->BaseFileName();
  try {
    return WideToUtf8(reader->DicName());
  } catch (const std::exception&) {
    return reader->BaseFileName();
  }
}

std::string WithExtension(const std::string& path, const char* extension) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + extension;
  return path.substr(0, dot) + extension;
}

void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) RaiseOSError(err);
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its durability is at stake
  ::fsync(fd);
  ::close(fd);
}

// A title as messages show it: its beginning when it is long.
std::string ShownTitle(const std::u16string& title) {
  constexpr size_t kShown = 60;
  if (title.size() <= kShown) return WideToUtf8(title);
  size_t n = kShown;
  if (title[n - 1] >= 0xD800 && title[n - 1] < 0xDC00) --n;  // no half of a pair
  return WideToUtf8(std::u16string_view(title).substr(0, n)) + "...";
}

// Size of the body's stored form; the encoder's refusal names the title.
size_t StoredSize(uint32_t title_locale, uint32_t body_locale, const std::u16string& title,
                  const std::u16string& body) {
  try {
    return WideToStored(title_locale, body_locale, body).size();
  } catch (const EBodyError& e) {
    throw Exception(Format(svc_strings::kBadEntry, ShownTitle(title).c_str(), e.what()));
  }
}

// The most one pending entry adds to the rebuilt file: its stored body (which
// compression only shortens), its leaf item and an index key with their
// slots, twice over for the room that filling pages one after another leaves
// free (with titles of at most kDicMaxTitleBytes a page is full to three
// quarters before the next one starts).
uint64_t EntryGrowth(size_t title_bytes, size_t stored_bytes) {
  return stored_bytes + 2 * (2 * uint64_t{title_bytes} + 16);
}

// How large the rebuilt dictionary may grow before a bracket's first put:
// what the old file holds, and at most a page per index layer and region more.
uint64_t FreshBracketSize(const TVocabTable& reader) {
  return uint64_t(reader.FileSize()) + (kDicMaxLayers + 3) * uint64_t{kDicPageSize};
}

// A body put for a title pending already is appended to the pending one.
// What that adds to the rebuilt file is the joined body's stored size;
// `pending` becomes the joined body, and a dictionary that `size` with it
// would take past the limit raises.
uint64_t JoinPending(const TVocabTable& reader, const std::u16string& title,
                     std::u16string& pending, const std::u16string& body, uint64_t size) {
  pending += u"; " + body;
  const uint64_t growth = StoredSize(reader.TitleLocale(), reader.BodyLocale(), title, pending);
  if (size + growth > kDicMaxFileSize)
    throw Exception(Format(svc_strings::kDictionaryFull, ShownTitle(title).c_str()));
  return growth;
}

// Raises the flag for the lifetime of the guard.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// ---------------------------------------------------------------------------
// TVocabTable

TVocabTable::TVocabTable(TNotifyObject* owner) : TNotifyObject(owner) {}

TVocabTable::~TVocabTable() = default;

void TVocabTable::AddRef() { ++RefCount; }

void TVocabTable::Release() {
  if (--RefCount <= 0) delete this;
}

void TVocabTable::AddReaderHandler(const TChangeEvent& handler) {
  AddChangeHandler(ReaderHandlers, handler);
}
void TVocabTable::RemoveReaderHandler(const TChangeEvent& handler) {
  RemoveChangeHandler(ReaderHandlers, handler);
}
void TVocabTable::AddParamsHandler(const TChangeEvent& handler) {
  AddChangeHandler(ParamsHandlers, handler);
}
void TVocabTable::RemoveParamsHandler(const TChangeEvent& handler) {
  RemoveChangeHandler(ParamsHandlers, handler);
}

void TVocabTable::NotifyParams() { CallHandlers(ParamsHandlers, nullptr); }

void TVocabTable::NotifyReader(const void* except) { CallHandlers(ReaderHandlers, except); }

void TVocabTable::CallHandlers(const TChangeEventArray& handlers, const void* except) {
  const bool params = &handlers == &ParamsHandlers;
  const TChangeEventArray snapshot = handlers;
  // A handler's remote call may let a client close the last other base.
  AddRef();
  for (const TChangeEvent& h : snapshot) {
    if (h.object == except) continue;
    const TChangeEventArray& live = params ? ParamsHandlers : ReaderHandlers;
    if (std::find(live.begin(), live.end(), h) == live.end()) continue;
    try {
      h(this);
    } catch (const std::exception&) {
      // One client that cannot be told (gone, or failing) must not stop the
      // others from being told, nor undo what has been done.
    }
  }
  Release();
}

std::string TVocabTable::BaseFileName() const {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// TCustomBase

TCustomBase::TCustomBase(TNotifyObject* owner) : TChangeObject(owner) {}

TCustomBase::~TCustomBase() {
  // A base closed inside its update bracket ends the bracket without a rebuild.
  AbandonBracket();
  SetReader(nullptr);
}

void TCustomBase::AbandonBracket() {
  if (UpdateCount > 0 && Reader)
    Reader->UpdateDepth = std::max(0, Reader->UpdateDepth - UpdateCount);
  UpdateCount = 0;
  Modified = false;
  DropUpdateTable();
}

void TCustomBase::ReclaimAbandonedBracket() {
  TCustomBase* holder = g_updating;
  if (!holder || holder == this || holder->Peer == 0 || holder->rebuilding_ || IsActive(holder))
    return;
  // Only a holder that is gone loses its bracket: its process has ended, or
  // it was given up after kClientPatienceMs without an answer. One that is
  // busy or stopped keeps its pending changes; the new bracket is refused as
  // busy and may be asked for again. The look never waits for the holder.
  if (PeerGone(holder->Peer)) holder->AbandonBracket();
}

TCustomBase* TCustomBase::Updating() { return g_updating; }

void TCustomBase::SetReader(TVocabTable* reader) {
  if (Reader) {
    Reader->RemoveReaderHandler(MakeMethod<&TCustomBase::ReaderChangedHandler>(this));
    Reader->RemoveParamsHandler(MakeMethod<&TCustomBase::ParamsChangedHandler>(this));
    TVocabTable* old = Reader;
    Reader = nullptr;
    old->Release();
  }
  Reader = reader;
  if (Reader) {
    Reader->AddRef();
    Reader->AddReaderHandler(MakeMethod<&TCustomBase::ReaderChangedHandler>(this));
    Reader->AddParamsHandler(MakeMethod<&TCustomBase::ParamsChangedHandler>(this));
  }
}

void TCustomBase::Progress(int32_t, int32_t, bool&) {}
void TCustomBase::PushParams() {}
void TCustomBase::SignalReopened() {}

void TCustomBase::WndProc(TMessage& message) {
  if (IsDetached(this)) return;  // closed by its client: answers as a window that is gone
  TActiveGuard guard(this);
  TChangeObject::WndProc(message);
}

void TCustomBase::ReaderChangedHandler(TNotifyObject*) {
  TActiveGuard guard(this);
  Changed();
}

void TCustomBase::ParamsChangedHandler(TNotifyObject*) {
  TActiveGuard guard(this);
  PushParams();
  SignalReopened();
}

TVocabTable& TCustomBase::OpenReader() {
  if (!Reader) throw ELocal(Format(svc_strings::kUnknownBase, "0"), svc_codes::kUnknownBase);
  if (!Reader->IsOpen()) Reader->Open();
  return *Reader;
}

void TCustomBase::DoChange() {
  // Only the closing bracket of the base that holds the update table rebuilds;
  // a change told by the reader (another base rebuilt) just notifies.
  if (UpdateTable && UpdateCount == 0 && !rebuilding_) Rebuild();
  TChangeObject::DoChange();
}

void TCustomBase::BeginUpdate() {
  if (UpdateCount == 0) ReclaimAbandonedBracket();
  TVocabTable& reader = OpenReader();
  if (reader.UpdateDepth != UpdateCount || (UpdateCount > 0 && rebuilding_))
    throw ELocal(Format(svc_strings::kBaseBusy, NameOf(Reader).c_str()), svc_codes::kBaseBusy);
  if (UpdateCount == 0 && g_updating && g_updating != this)
    throw ELocal(Format(svc_strings::kBaseBusy, NameOf(g_updating->Reader).c_str()),
                 svc_codes::kBaseBusy);
  // What would stop the rebuild from making its ".tmp" file stops the bracket
  // before it takes any change.
  if (UpdateCount == 0)
    CheckFileCanBeCreated(WithExtension(reader.FileName, svc_strings::kTempExtension));
  reader.UpdateDepth += 1;
  // An inner bracket (each put opens one) must not forget the changes the
  // outer one holds: a put refused after others would otherwise close the
  // outer bracket without its rebuild.
  const bool outer_modified = UpdateCount > 0 && Modified;
  TChangeObject::BeginUpdate();
  Modified = outer_modified;
  if (UpdateCount == 1) {
    try {
      CreateUpdateTable();
    } catch (...) {
      UpdateTable.reset();
      UpdateCount -= 1;
      reader.UpdateDepth -= 1;
      throw;
    }
  }
}

void TCustomBase::EndUpdate() {
  if (UpdateCount <= 0 || !Reader || Reader->UpdateDepth != UpdateCount || rebuilding_)
    throw ELocal(Format(svc_strings::kEndUpdateFailed, NameOf(Reader).c_str()),
                 svc_codes::kEndUpdateFailed);
  auto finish = [this] {
    if (Reader) Reader->UpdateDepth -= 1;
    if (UpdateCount == 0) DropUpdateTable();
  };
  try {
    TChangeObject::EndUpdate();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TCustomBase::CreateUpdateTable() {
  if (::unlink(svc_strings::kUpdatesFile) != 0 && errno != ENOENT) RaiseLastOSError();
  const std::string database = std::string(svc_strings::kUpdatesFile) + "/";
  TUpdateTable::CreateTable(database, Reader->TitleLocale());
  auto table = std::make_unique<TUpdateTable>(database);
  table->Open();
  // The bracket's changes are one transaction: a put costs no journal of its
  // own, and the work file goes with the bracket anyway.
  table->StartTransaction();
  UpdateTable = std::move(table);
  bracket_size_ = FreshBracketSize(*Reader);
  g_updating = this;
}

void TCustomBase::DropUpdateTable() {
  if (g_updating == this) g_updating = nullptr;
  if (!UpdateTable) return;
  try {
    UpdateTable->Close();
  } catch (const std::exception&) {
    // The work file goes with its container either way.
  }
  UpdateTable.reset();
}

void TCustomBase::BeginParams() {
  if (ParamsNesting == 0) {
    TVocabTable& reader = OpenReader();
    CachedName = reader.DicName();
    CachedShortName = reader.ShortName();
    CachedDescription = reader.Description();
  }
  ParamsNesting += 1;
}

void TCustomBase::EndParams() {
  if (ParamsNesting <= 0) return;
  if (--ParamsNesting == 0) ApplyParams();
}

void TCustomBase::ApplyParams() {
  TVocabTable& reader = OpenReader();
  if (reader.UpdateDepth > 0 && g_updating && g_updating->rebuilding_ &&
      g_updating->Reader == &reader)
    throw ELocal(Format(svc_strings::kBaseBusy, NameOf(Reader).c_str()), svc_codes::kBaseBusy);
  reader.Close();
  try {
    TVocabCompiler::WriteDictionaryNames(reader.FileName, CachedName, CachedShortName,
                                         CachedDescription);
  } catch (...) {
    try {
      reader.Open();
    } catch (const std::exception&) {
      // The first error is the one to report; the reader reopens on next use.
    }
    throw;
  }
  reader.Open();
  reader.NotifyParams();
}

TCustomBase::TCheckedEntry TCustomBase::CheckEntry(const std::u16string& title,
                                                   const std::u16string& body, uint64_t size) {
  if (TrimBlank(title).empty()) throw Exception(svc_strings::kEmptyTitle);
  TVocabTable& reader = OpenReader();
  // The title as messages show it, made only for a message.
  const auto shown = [&title] { return ShownTitle(title); };
  TCheckedEntry entry;
  entry.Word = WideToBytes(reader.TitleLocale(), title);
  if (entry.Word.size() > kDicMaxTitleBytes)
    throw Exception(
        Format(svc_strings::kTitleTooLong, shown().c_str(), entry.Word.size(), kDicMaxTitleBytes));
  const size_t stored = StoredSize(reader.TitleLocale(), reader.BodyLocale(), title, body);
  entry.Growth = EntryGrowth(entry.Word.size(), stored);
  if (size + entry.Growth > kDicMaxFileSize)
    throw Exception(Format(svc_strings::kDictionaryFull, shown().c_str()));
  return entry;
}

void TCustomBase::PutEntry(const std::u16string& title, const std::u16string& body) {
  if (rebuilding_)
    throw ELocal(Format(svc_strings::kBaseBusy, NameOf(Reader).c_str()), svc_codes::kBaseBusy);
  // Whatever the rebuild's compiler would refuse is refused now, naming the
  // title: a refusal there would lose every change of the bracket.
  const TCheckedEntry entry =
      CheckEntry(title, body, UpdateTable ? bracket_size_ : FreshBracketSize(OpenReader()));
  BeginUpdate();
  try {
    TUpdateTable& table = *UpdateTable;
    const std::string& word = entry.Word;
    uint64_t growth = entry.Growth;
    table.Insert();
    table.SetWord(word);
    table.SetTrans(WideToPackedBytes(body));
    try {
      table.Post();
    } catch (const EKeyViolation&) {
      // The title is pending already: the new body is appended to it.
      table.Cancel();
      growth = 0;
      if (table.FindKey(word)) {
        std::u16string joined = PackedBytesToWide(table.Trans());
        growth = JoinPending(*Reader, title, joined, body, bracket_size_);
        table.Edit();
        table.SetTrans(WideToPackedBytes(joined));
        table.Post();
      }
    }
    bracket_size_ += growth;
    Modified = true;
  } catch (...) {
    if (UpdateTable && UpdateTable->State() != TUpdateTable::TState::Browse) UpdateTable->Cancel();
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// A refused entry, told as the single put's error answer would tell it.
TCustomBase::TRefusal TCustomBase::RefusalOf(const std::exception& e) {
  const auto* local = dynamic_cast<const ELocal*>(&e);
  return TRefusal{local != nullptr ? local->HelpContext : 1, e.what()};
}

size_t TCustomBase::CheckEntries(
    const std::vector<std::pair<std::u16string, std::u16string>>& entries, TRefusal& refusal) {
  // The entries count together, as the puts of one bracket would: a title
  // pending already (in this base's open bracket, or earlier in the batch)
  // has the new body appended to it, and the joined body is what is checked.
  uint64_t size = UpdateTable ? bracket_size_ : FreshBracketSize(OpenReader());
  std::unordered_map<std::string, std::u16string> pending;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [title, body] = entries[i];
    try {
      const TCheckedEntry entry = CheckEntry(title, body, size);
      auto it = pending.find(entry.Word);
      if (it == pending.end() && UpdateTable && UpdateTable->FindKey(entry.Word))
        it = pending.emplace(entry.Word, PackedBytesToWide(UpdateTable->Trans())).first;
      if (it == pending.end()) {
        pending.emplace(entry.Word, body);
        size += entry.Growth;
        continue;
      }
      size += JoinPending(*Reader, title, it->second, body, size);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      refusal = RefusalOf(e);
      return i;
    }
  }
  return entries.size();
}

size_t TCustomBase::PutEntries(
    const std::vector<std::pair<std::u16string, std::u16string>>& entries, TRefusal& refusal) {
  if (rebuilding_)
    throw ELocal(Format(svc_strings::kBaseBusy, NameOf(Reader).c_str()), svc_codes::kBaseBusy);
  BeginUpdate();
  size_t taken = 0;
  try {
    for (const auto& [title, body] : entries) {
      try {
        PutEntry(title, body);
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& e) {
        refusal = RefusalOf(e);
        MessageBox(Handle, refusal.Message, kLinkErrorCaption, MB_ICONERROR);
        break;
      }
      ++taken;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return taken;
}

void TCustomBase::Rebuild() {
  TVocabTable& reader = OpenReader();
  TUpdateTable& table = *UpdateTable;
  TFlagGuard guard(rebuilding_);
  const std::string temp = WithExtension(reader.FileName, svc_strings::kTempExtension);
  bool abort = false;
  try {
    TVocabCompiler compiler;
    compiler.SetTitleLocale(reader.TitleLocale());
    compiler.SetBodyLocale(reader.BodyLocale());
    compiler.SetProtected(reader.IsProtected());
    compiler.SetCompressed(reader.IsCompressed());
    compiler.Open(temp);

    const int count = reader.Count();
    table.First();
    const int pending = table.RecordCount();
    const int step = (pending + count) / 100;
    int counter = 0;
    // The merge keeps its own reader ordinal: the progress calls let clients
    // move the shared reader (their cursors), so it is put back before use.
    int ordinal = 0;
    auto at = [&]() -> TVocabTable& {
      if (reader.Position() != ordinal) reader.GoTo(ordinal);
      return reader;
    };
    if (count > 0) reader.First();
    while (!(ordinal >= count && table.Eof()) && !abort) {
      int c;
      std::u16string word;
      if (!table.Eof()) word = BytesToWide(table.Locale(), table.Word());
      if (ordinal >= count)
        c = 1;
      else if (table.Eof())
        c = -1;
      else
        c = CompareTitles(at().Title(), word);
      if (c < 0) {
        TVocabTable& r = at();
        compiler.AddEntry(r.Title(), r.Body());
        ++ordinal;
      } else {
        if (!table.Trans().empty()) compiler.AddEntry(word, PackedBytesToWide(table.Trans()));
        if (c == 0) ++ordinal;
        table.Next();
      }
      if (++counter >= step) {
        counter = 0;
        const int shown = count == 0 ? 0 : std::min(ordinal, count - 1);
        try {
          Progress(table.RecNo() + shown - 1, pending + count - 1, abort);
        } catch (const std::exception&) {
          abort = true;
        }
      }
    }
    compiler.Close();
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (abort) {
    if (::unlink(temp.c_str()) != 0) RaiseLastOSError();
    return;
  }
  try {
    TVocabCompiler::WriteDictionaryNames(temp, reader.DicName(), reader.ShortName(),
                                         reader.Description());
    SyncFile(temp);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  ReplaceFile(temp);
}

void TCustomBase::ReplaceFile(const std::string& temp_path) {
  TVocabTable& reader = *Reader;
  reader.Close();
  // rename() replaces the dictionary in one step: a crash leaves the old file
  // or the new one, never neither.
  int err = 0;
  if (::rename(temp_path.c_str(), reader.FileName.c_str()) != 0)
    err = errno;
  else
    SyncFolderOf(reader.FileName);
  try {
    reader.Open();
  } catch (...) {
    if (err == 0) throw;
  }
  if (err != 0) {
    ::unlink(temp_path.c_str());
    RaiseOSError(err);
  }
  // Every base on the file gets the new parameters; the other bases and base
  // sets on the reader follow the new content.
  reader.NotifyParams();
  reader.NotifyReader(this);
}

// ---------------------------------------------------------------------------
// TBase

TBase::TBase(TNotifyObject* owner) : TCustomBase(owner) {}

void TBase::Progress(int32_t position, int32_t total, bool& abort) {
  abort = false;
  if (Peer == 0) return;
  Transfer->ResetWrite();
  Transfer->WriteInteger(LinkItem::ProgressDone, position);
  Transfer->WriteInteger(LinkItem::ProgressTotal, total);
  Query(LinkMsg::Progress);
  abort = Transfer->ReadBoolean(LinkItem::Outcome);
}

void TBase::PushParams() {
  if (Peer == 0) return;
  TVocabTable& r = OpenReader();
  TTransferMan& t = *Transfer;
  t.ResetWrite();
  t.WriteWideString(LinkItem::DicName, r.DicName());
  t.WriteWideString(LinkItem::ShortName, r.ShortName());
  t.WriteWideString(LinkItem::Description, r.Description());
  t.WriteInteger(LinkItem::Version, static_cast<int32_t>(r.Version()));
  t.WriteInteger(LinkItem::TitleLocale, static_cast<int32_t>(r.TitleLocale()));
  t.WriteInteger(LinkItem::BodyLocale, static_cast<int32_t>(r.BodyLocale()));
  t.WriteWideString(LinkItem::FirstLetters, r.FirstLetters());
  t.WriteWideString(LinkItem::Alphabet, r.Alphabet());
  t.WriteInteger(LinkItem::EntryCount, r.Count());
  t.WriteDouble(LinkItem::CreatedAt, r.CreatedAt());
  t.WriteInteger(LinkItem::Protected, r.IsProtected() ? 1 : 0);
  t.WriteInteger(LinkItem::Compressed, r.IsCompressed() ? 1 : 0);
  Query(LinkMsg::ParamsChanged);
}

void TBase::SignalReopened() {
  if (Peer == 0) return;
  Transfer->ResetWrite();
  Query(LinkMsg::BaseReopened);
}

void TBase::Dispatch(TMessage& message) {
  TTransferMan& t = *Transfer;
  auto answer_text = [&](uint16_t id, const std::u16string& text) {
    t.ResetWrite();
    t.WriteWideString(id, text);
  };
  auto answer_int = [&](uint16_t id, int32_t value) {
    t.ResetWrite();
    t.WriteInteger(id, value);
  };
  switch (message.Msg) {
    case LinkMsg::Connect:
      TLinkObject::Connect(message);
      PushParams();
      return;
    case LinkMsg::GetName:
      answer_text(LinkItem::DicName, OpenReader().DicName());
      return;
    case LinkMsg::GetShortName:
      answer_text(LinkItem::ShortName, OpenReader().ShortName());
      return;
    case LinkMsg::GetDescription:
      answer_text(LinkItem::Description, OpenReader().Description());
      return;
    case LinkMsg::SetName:
    case LinkMsg::SetShortName:
    case LinkMsg::SetDescription: {
      const uint16_t id = message.Msg == LinkMsg::SetName        ? LinkItem::DicName
                          : message.Msg == LinkMsg::SetShortName ? LinkItem::ShortName
                                                                 : LinkItem::Description;
      std::u16string text = t.ReadWideString(id);
      BeginParams();
      std::u16string& field = message.Msg == LinkMsg::SetName        ? CachedName
                              : message.Msg == LinkMsg::SetShortName ? CachedShortName
                                                                     : CachedDescription;
      field = std::move(text);
      EndParams();
      return;
    }
    case LinkMsg::GetVersion:
      answer_int(LinkItem::Version, static_cast<int32_t>(OpenReader().Version()));
      return;
    case LinkMsg::GetTitleLocale:
      answer_int(LinkItem::TitleLocale, static_cast<int32_t>(OpenReader().TitleLocale()));
      return;
    case LinkMsg::GetBodyLocale:
      answer_int(LinkItem::BodyLocale, static_cast<int32_t>(OpenReader().BodyLocale()));
      return;
    case LinkMsg::SetTitleLocale:
    case LinkMsg::SetBodyLocale:
      return;
    case LinkMsg::GetFirstLetters:
      answer_text(LinkItem::FirstLetters, OpenReader().FirstLetters());
      return;
    case LinkMsg::GetAlphabet:
      answer_text(LinkItem::Alphabet, OpenReader().Alphabet());
      return;
    case LinkMsg::GetFileName:
      answer_text(LinkItem::BaseFileName, Utf8ToWide(Reader ? Reader->BaseFileName() : ""));
      return;
    case LinkMsg::BeginParams:
      BeginParams();
      return;
    case LinkMsg::EndParams:
      EndParams();
      return;
    case LinkMsg::GetCreatedAt: {
      const double at = OpenReader().CreatedAt();
      t.ResetWrite();
      t.WriteDouble(LinkItem::CreatedAt, at);
      return;
    }
    case LinkMsg::InsertEntry:
    case LinkMsg::UpdateEntry: {
      std::u16string title = t.ReadWideString(LinkItem::Title);
      std::u16string body = t.ReadWideString(LinkItem::Body);
      PutEntry(title, body);
      return;
    }
    case LinkMsg::DeleteEntry: {
      std::u16string title = t.ReadWideString(LinkItem::Title);
      PutEntry(title, std::u16string());
      return;
    }
    case LinkMsg::PutEntries:
    case LinkMsg::CheckEntries: {
      const int32_t n = t.ReadInteger(LinkItem::Count);
      if (n < 0) throw ELocal(Format(svc_strings::kBadBatchCount, n), kErrWrongReadID);
      std::vector<std::pair<std::u16string, std::u16string>> entries;
      // Every entry takes at least two item headers: a count the buffer
      // cannot hold is refused when the items run out, before anything is put.
      entries.reserve(std::min<size_t>(size_t(n), t.ReadSize() / 12));
      for (int32_t i = 0; i < n; ++i) {
        std::u16string title = t.ReadWideString(LinkItem::Title);
        std::u16string body = t.ReadWideString(LinkItem::Body);
        entries.emplace_back(std::move(title), std::move(body));
      }
      TRefusal refusal;
      const size_t taken = message.Msg == LinkMsg::PutEntries ? PutEntries(entries, refusal)
                                                              : CheckEntries(entries, refusal);
      t.ResetWrite();
      t.WriteInteger(LinkItem::Taken, static_cast<int32_t>(taken));
      if (taken < entries.size()) {
        t.WriteInteger(LinkItem::RefusedCode, refusal.Code);
        t.WriteWideString(LinkItem::RefusedText, Utf8ToWide(refusal.Message));
      }
      return;
    }
    default:
      TCustomBase::Dispatch(message);
  }
}
