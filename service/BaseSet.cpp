// Base sets: see BaseSet.h.
#include "service/BaseSet.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "link/RemoteMethods.h"
#include "service/Base.h"
#include "service/BaseMan.h"
#include "service/Cursor.h"
#include "service/ErrorLog.h"
#include "service/Strings.h"

namespace {

// The suffix is matched in any letter case against the last characters of the name; `e` is the
// length of kDicExtension without its terminating NUL, so for "Main.DIC" n is 8 and the final four
// characters are compared, while any name shorter than the extension is rejected.
bool HasDicExtension(const char* name) {
  const size_t n = strlen(name);
  const size_t e = sizeof svc_strings::kDicExtension - 1;
  // A file named just ".dic" is listed too: it can be created and opened
  // under that name, so it must not be a dictionary that no list shows.
  return n >= e && strcasecmp(name + n - e, svc_strings::kDicExtension) == 0;
}

// Unchecked casts: the caller must already know that the object comes from Cursors or from Bases
// respectively.
TCustomCursor* AsCursor(TNotifyObject* o) { return static_cast<TCustomCursor*>(o); }
TCustomBase* AsBase(TNotifyObject* o) { return static_cast<TCustomBase*>(o); }

}  // namespace

TCustomBaseSet::TCustomBaseSet(TNotifyObject* owner) : TChangeObject(owner) {}

TCustomBaseSet::~TCustomBaseSet() { FreeContents(); }

// Both loops take from the end of the list and run until it is empty, so they end only because
// FreeWhenIdle and FreeBase take the object out of its list. Cursors go first, so FreeBase then
// finds no cursor positions to delete.
void TCustomBaseSet::FreeContents() {
  if (Cursors.Count() != 0)
    LogError(std::string(svc_strings::kLabelBaseSetDestroy) + svc_strings::kDetailCursorList);
  if (Bases.Count() != 0)
    LogError(std::string(svc_strings::kLabelBaseSetDestroy) + svc_strings::kDetailBaseList);
  while (Cursors.Count() > 0) FreeWhenIdle(AsCursor(Cursors[Cursors.Count() - 1]));
  while (Bases.Count() > 0) FreeBase(AsBase(Bases[Bases.Count() - 1]));
}

// The owner passed to the constructor is taken to be the base manager; every file check and reader
// lookup goes through it.
TCustomBaseMan* TCustomBaseSet::BaseMan() const { return static_cast<TCustomBaseMan*>(Owner); }

// The walk runs over a copy of the list because fn may add or free cursors, for example through
// notifications. A cursor freed before its turn is skipped by the IndexOf check, and a cursor
// added during the walk is not visited.
template <class F>
void TCustomBaseSet::ForEachCursor(F fn) {
  const std::vector<TNotifyObject*> snapshot(Cursors.begin(), Cursors.end());
  for (TNotifyObject* c : snapshot) {
    if (Cursors.IndexOf(c) < 0) continue;
    TActiveGuard guard(c);
    fn(AsCursor(c));
  }
}

// The set's bracket opens first and then each cursor's, so a cursor's update count stays equal to
// the set's; NewCursor gives a new cursor the same depth.
void TCustomBaseSet::BeginUpdate() {
  TChangeObject::BeginUpdate();
  ForEachCursor([](TCustomCursor* c) { c->BeginUpdate(); });
}

void TCustomBaseSet::EndUpdate() {
  // Every cursor's bracket closes even when a notification fails (a client
  // gone, say); the first failure is reported afterwards.
  std::exception_ptr failure;
  try {
    TChangeObject::EndUpdate();
  } catch (...) {
    failure = std::current_exception();
  }
  ForEachCursor([&failure](TCustomCursor* c) {
    // A cursor whose own bracket is already closed is passed over, so its update count never drops
    // below zero.
    if (c->UpdateCount <= 0) return;
    try {
      c->EndUpdate();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// Title is copied before the seek because SeekWide clears CurrentBases and rewrites Title while it
// works. The cursors are repositioned before the inherited notification goes out.
void TCustomBaseSet::DoChange() {
  ForEachCursor([](TCustomCursor* c) {
    const std::u16string title = c->Title;
    c->SeekWide(title);
  });
  TChangeObject::DoChange();
}

void TCustomBaseSet::WndProc(TMessage& message) {
  if (IsDetached(this)) return;  // freed by its client: answers as a window that is gone
  TActiveGuard guard(this);
  TChangeObject::WndProc(message);
}

// The bracket makes each cursor's reseek push only once, when EndUpdate runs. If a seek throws,
// EndUpdate still runs so the counts stay balanced, and then the error goes on.
void TCustomBaseSet::ReaderChangedHandler(TNotifyObject*) {
  TActiveGuard guard(this);
  BeginUpdate();
  try {
    ForEachCursor([](TCustomCursor* c) {
      const std::u16string title = c->Title;
      c->SeekWide(title);
    });
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// An unreadable folder gives an empty list. stat follows links, so a link to a file is listed and
// a link to a folder is not. An entry whose stat fails, such as a dangling link, is left out.
// Names come in readdir order, unsorted.
std::vector<std::string> TCustomBaseSet::GetFileList() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(DicFolder().c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    if (!HasDicExtension(e->d_name)) continue;
    struct stat st;
    const std::string path = DicFolder() + e->d_name;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

// The cursor stays owned by the unique_ptr until Cursors.Add takes it. First then places it on the
// smallest title of the open bases. The returned index is the cursor's place in Cursors.
int TCustomBaseSet::NewCursor() {
  std::unique_ptr<TCustomCursor> cursor = NewCursorObject();
  TCustomCursor* c = cursor.get();
  // A cursor made inside the set's bracket shares it, as the others do.
  for (int i = 0; i < UpdateCount; ++i) c->BeginUpdate();
  const int index = Cursors.Add(cursor.release());
  c->First();
  return index;
}

// The index is not checked here; Dispatch finds it from a handle first.
void TCustomBaseSet::FreeCursor(int index) { FreeWhenIdle(AsCursor(Cursors[index])); }

int TCustomBaseSet::OpenBase(const std::string& file_name, HWND* window) {
  CheckPlainFileName(file_name);
  const std::string path = DicFolder() + file_name;
  // The file itself counts too: a link beside it shares its reader, and one
  // set holds one reader once (its cursors keep one position per base).
  const TVocabTable* same_file = BaseMan()->ReaderOf(path);
  // The same path is matched by SameFileName and the same file under another name by reader
  // identity. Either match throws before anything is created.
  for (int i = Bases.Count() - 1; i >= 0; --i) {
    TVocabTable* r = AsBase(Bases[i])->Reader;
    if (r && (SameFileName(r->FileName, path) || r == same_file))
      throw ELocal(svc_strings::kBaseAlreadyOpen, svc_codes::kBaseAlreadyOpen);
  }
  // A missing path or a folder is refused with kBaseNotExists before a reader is made.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    throw ELocal(Format(svc_strings::kBaseNotExists, path.c_str()), svc_codes::kBaseNotExists);

  std::unique_ptr<TCustomBase> base = NewBaseObject();
  base->SetReader(BaseMan()->NewBase(path));
  // This handler is registered for each base opened here and removed again in FreeBase.
  base->Reader->AddReaderHandler(MakeMethod<&TCustomBaseSet::ReaderChangedHandler>(this));
  if (window) *window = base->Handle;
  TCustomBase* const opened = base.get();
  const int index = Bases.Add(base.release());
  // The new base sits at the end of Bases, so each cursor gets a zeroed position at that same
  // index and Positions[i] keeps matching Bases[i].
  ForEachCursor([index](TCustomCursor* c) { c->InsertPosition(index); });

  try {
    BasesChanged();
  } catch (...) {
    // The caller learns that the open failed (a cursor met a damaged page of
    // the new file, say), so the base does not stay open behind its back,
    // where every later move of the set's cursors would meet the same fault.
    if (Bases.IndexOf(opened) >= 0) {
      // The IndexOf check is there because the notifications may already have closed the base. The
      // second BasesChanged tells the cursors and the client that the base is gone.
      FreeBase(opened);
      try {
        BasesChanged();
      } catch (const std::exception&) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  return index;
}

// Changed runs inside a bracket of the set, and EndUpdate runs on both the normal and the failing
// path, so the bracket never stays open.
void TCustomBaseSet::BasesChanged() {
  BeginUpdate();
  try {
    Changed();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The index is read before FreeWhenIdle, which may take the base out of Bases. The handler is
// removed so the reader, which can outlive this set, no longer calls it. The cursor position at
// that index is deleted to keep cursors aligned; a base not found in Bases (index -1) leaves the
// positions alone.
void TCustomBaseSet::FreeBase(TCustomBase* base) {
  const int index = Bases.IndexOf(base);
  if (base->Reader)
    base->Reader->RemoveReaderHandler(MakeMethod<&TCustomBaseSet::ReaderChangedHandler>(this));
  FreeWhenIdle(base);
  if (index >= 0) ForEachCursor([index](TCustomCursor* c) { c->DeletePosition(index); });
}

void TCustomBaseSet::CloseBase(int index) {
  TCustomBase* base = AsBase(Bases[index]);
  FreeBase(base);
  BasesChanged();
}

// ReaderOf asks the base manager, so a file that any set holds open is refused, not just files
// held by this set.
void TCustomBaseSet::CreateBaseFile(const std::string& file_name, uint32_t title_locale,
                                    uint32_t body_locale, bool is_protected, bool compressed) {
  CheckPlainFileName(file_name);
  const std::string path = DicFolder() + file_name;
  // Replacing a file that a reader has mapped would pull it from under every
  // client that reads it.
  if (BaseMan()->ReaderOf(path))
    throw ELocal(Format(svc_strings::kBaseInUse, file_name.c_str()), svc_codes::kBaseInUse);
  BaseMan()->CreateBaseFile(path, title_locale, body_locale, is_protected, compressed);
}

void TCustomBaseSet::DeleteBaseFile(const std::string& file_name) {
  CheckPlainFileName(file_name);
  const std::string path = DicFolder() + file_name;
  // A file that any reader holds is refused, as in CreateBaseFile. A failing unlink, such as a
  // missing file, is raised as the OS error.
  if (BaseMan()->ReaderOf(path))
    throw ELocal(Format(svc_strings::kBaseInUse, file_name.c_str()), svc_codes::kBaseInUse);
  if (::unlink(path.c_str()) != 0) RaiseLastOSError();
}

// ---------------------------------------------------------------------------
// TBaseSet

TBaseSet::TBaseSet(TNotifyObject* owner) : TCustomBaseSet(owner) {}

// The state lists the count followed by each base's handle in Bases order; the inherited part
// follows.
void TBaseSet::SendState() {
  TTransferMan& t = *Transfer;
  t.ResetWrite();
  t.WriteInteger(LinkItem::Count, Bases.Count());
  for (TNotifyObject* base : Bases) t.WriteInteger(LinkItem::Handle, base->Handle);
  TCustomBaseSet::SendState();
}

void TBaseSet::Dispatch(TMessage& message) {
  TTransferMan& t = *Transfer;
  // A linear scan by window handle that skips null entries; -1 means no match.
  auto find = [](const TNotifyList& list, HWND window) {
    for (int i = 0; i < list.Count(); ++i)
      if (list[i] && list[i]->Handle == window) return i;
    return -1;
  };
  switch (message.Msg) {
    case LinkMsg::GetFileList: {
      const std::vector<std::string> names = GetFileList();
      t.ResetWrite();
      t.WriteInteger(LinkItem::Count, static_cast<int32_t>(names.size()));
      // Names are held as UTF-8 and sent to the client as wide strings.
      for (const std::string& name : names) t.WriteWideString(LinkItem::FileName, Utf8ToWide(name));
      return;
    }
    case LinkMsg::NewCursor: {
      const int index = NewCursor();
      t.ResetWrite();
      // The client gets the new cursor's window handle, not its index.
      t.WriteInteger(LinkItem::Handle, Cursors[index]->Handle);
      return;
    }
    case LinkMsg::FreeCursor: {
      // The client names a cursor by its handle; a handle not found in Cursors is refused with
      // kUnknownCursor.
      const int index = find(Cursors, t.ReadInteger(LinkItem::Handle));
      if (index < 0) throw ELocal(svc_strings::kUnknownCursor, svc_codes::kUnknownCursor);
      FreeCursor(index);
      return;
    }
    case LinkMsg::OpenBase: {
      const std::string name = WideToUtf8(t.ReadWideString(LinkItem::FileName));
      // The bracket's notifications may let the client change Bases meanwhile.
      HWND handle = 0;
      OpenBase(name, &handle);
      t.ResetWrite();
      t.WriteInteger(LinkItem::Handle, handle);
      return;
    }
    case LinkMsg::CloseBase: {
      // The handle is looked up only after OpenBase's notifications have run, so an index held by
      // the client could be stale; the handle still finds the right base.
      const HWND window = t.ReadInteger(LinkItem::Handle);
      const int index = find(Bases, window);
      if (index < 0)
        throw ELocal(Format(svc_strings::kUnknownBase, std::to_string(window).c_str()),
                     svc_codes::kUnknownBase);
      CloseBase(index);
      return;
    }
    case LinkMsg::CreateBase: {
      const std::string name = WideToUtf8(t.ReadWideString(LinkItem::FileName));
      const uint32_t title_locale = static_cast<uint32_t>(t.ReadInteger(LinkItem::TitleLocale));
      const uint32_t body_locale = static_cast<uint32_t>(t.ReadInteger(LinkItem::BodyLocale));
      const bool is_protected = t.ReadBoolean(LinkItem::Protected);
      const bool compressed = t.ReadBoolean(LinkItem::Compressed);
      CreateBaseFile(name, title_locale, body_locale, is_protected, compressed);
      return;
    }
    case LinkMsg::DeleteBase:
      DeleteBaseFile(WideToUtf8(t.ReadWideString(LinkItem::FileName)));
      return;
    default:
      TCustomBaseSet::Dispatch(message);
  }
}

// ---------------------------------------------------------------------------

TCustomVocabBaseSet::TCustomVocabBaseSet(TNotifyObject* owner) : TBaseSet(owner) {}

// The cursor starts with one zeroed position per open base, so it is aligned with Bases before
// NewCursor brackets it and calls First.
std::unique_ptr<TCustomCursor> TCustomVocabBaseSet::NewCursorObject() {
  auto cursor = std::make_unique<TVocabCursor>(this);
  for (int i = 0; i < Bases.Count(); ++i) cursor->InsertPosition(i);
  return cursor;
}

std::unique_ptr<TCustomBase> TCustomVocabBaseSet::NewBaseObject() {
  return std::make_unique<TBase>(this);
}

TVocabBaseSet::TVocabBaseSet(TNotifyObject* owner) : TCustomVocabBaseSet(owner) {}
