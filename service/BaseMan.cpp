// The base manager and the service's folders: see BaseMan.h.
#include "service/BaseMan.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dictionary/DicCompiler.h"
#include "link/RemoteMethods.h"
#include "service/Base.h"
#include "service/BaseSet.h"
#include "service/ErrorLog.h"
#include "service/Strings.h"

namespace {

// Empty until SetDicFolder runs; from then on it always ends with "/".
std::string g_dic_folder;
// Holds one entry per live TActiveGuard, so an object in nested calls appears once per guard and
// stays active until its last guard ends.
std::vector<const TNotifyObject*> g_active;
// Objects freed while they were active, deleted once they wait no longer.
std::vector<TLinkObject*> g_detached;

// Returns an empty string when the /proc link cannot be read; ResolveDataFolder then skips the
// program folder.
std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return exe.parent_path().string();
}

// Two paths match only when both stat successfully and share device and inode, so a link and its
// target match; a missing file matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::string ResolveDataFolder() {
  // A variable that is set but empty counts as unset, here and for XDG_DATA_HOME and HOME below.
  if (const char* data = std::getenv(svc_strings::kDataEnv); data && *data) return data;
  const std::string program = ProgramFolder();
  if (!program.empty() && ::access(program.c_str(), W_OK) == 0) return program;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/" + svc_strings::kDataSubfolder;
  const char* home = std::getenv("HOME");
  // When HOME is unset or empty, the path falls back to one relative to the working folder (".").
  return std::string(home && *home ? home : ".") + "/.local/share/" + svc_strings::kDataSubfolder;
}

void EnterDataFolder(const std::string& data_folder) {
  std::error_code ec;
  const std::filesystem::path dic =
      std::filesystem::path(data_folder) / svc_strings::kDicFolderName;
  // Creating the "Dic" folder also creates the data folder, which must exist before chdir can
  // enter it.
  std::filesystem::create_directories(dic, ec);
  if (ec) RaiseOSError(ec.value());
  if (::chdir(data_folder.c_str()) != 0) RaiseLastOSError();
  std::filesystem::path absolute = std::filesystem::absolute(dic, ec);
  if (ec) RaiseOSError(ec.value());
  // lexically_normal drops "." and ".." parts, and SetDicFolder adds the trailing "/".
  SetDicFolder(absolute.lexically_normal().string());
}

const std::string& DicFolder() { return g_dic_folder; }

void SetDicFolder(std::string folder) {
  // For example, "/srv/Dic" becomes "/srv/Dic/", and an empty folder becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  g_dic_folder = std::move(folder);
}

void CheckPlainFileName(const std::string& name) {
  // Any ".." is refused, even inside a name such as "a..b", and so is a backslash.
  const bool plain = !name.empty() && name.find('/') == std::string::npos &&
                     name.find('\0') == std::string::npos && name.find("..") == std::string::npos &&
                     name != "." && name.find('\\') == std::string::npos;
  if (!plain) {
    std::string shown;
    // Each NUL is shown as "?" because c_str() below would cut the message at the first NUL.
    for (char ch : name) shown += ch == '\0' ? '?' : ch;
    throw ELocal(Format(svc_strings::kBadFileName, shown.c_str()), svc_codes::kBadFileName);
  }
}

bool SameFileName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // When the exact match fails, the names are compared as UTF-16 with Unicode default case
  // folding, so "Word.DIC" matches "word.dic". An ICU failure counts as different.
  const std::u16string wa = Utf8ToWide(a), wb = Utf8ToWide(b);
  UErrorCode status = U_ZERO_ERROR;
  return u_strCaseCompare(reinterpret_cast<const UChar*>(wa.data()),
                          static_cast<int32_t>(wa.size()),
                          reinterpret_cast<const UChar*>(wb.data()),
                          static_cast<int32_t>(wb.size()), U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

namespace {

// An object waits while it is active or while an object it owns waits.
bool Waits(const TLinkObject* object) {
  // An owner that is no longer active still waits while any detached object whose Owner it is
  // remains undeleted.
  return IsActive(object) ||
         std::any_of(g_detached.begin(), g_detached.end(),
                     [object](const TLinkObject* d) { return d->Owner == object; });
}

// Deletes the detached objects that wait no longer; an owner after the last
// of its objects.
void ReapDetached() {
  static bool reaping = false;
  // Deleting an object can end guards inside its destructor that call back in here; this flag
  // makes those inner calls return, so only this loop erases from g_detached.
  if (reaping) return;  // a destructor's own guards: the loop below goes on
  reaping = true;
  for (size_t i = 0; i < g_detached.size();) {
    TLinkObject* object = g_detached[i];
    if (Waits(object)) {
      ++i;
      continue;
    }
    // The entry is erased before the delete so that the destructor no longer finds the object
    // listed.
    g_detached.erase(g_detached.begin() + static_cast<ptrdiff_t>(i));
    delete object;
    // The scan restarts because an owner that was skipped earlier may be free now. For example, an
    // owner at index 0 waits for its child at index 1; once the child is deleted, the next pass
    // deletes the owner.
    i = 0;  // its owner may be free to go now
  }
  reaping = false;
}

}  // namespace

TActiveGuard::TActiveGuard(const TNotifyObject* object) : object_(object) {
  g_active.push_back(object);
}

TActiveGuard::~TActiveGuard() {
  // Searching from the end removes only the newest entry of this object, so nested guards unwind
  // in order.
  for (auto it = g_active.rbegin(); it != g_active.rend(); ++it) {
    if (*it == object_) {
      g_active.erase(std::next(it).base());
      break;
    }
  }
  // Detached objects are reaped only once this object has no guard left.
  if (!g_detached.empty() && !IsActive(object_)) ReapDetached();
}

bool IsActive(const TNotifyObject* object) {
  return std::find(g_active.begin(), g_active.end(), object) != g_active.end();
}

// Detached objects also count here, so the manager's last release keeps waiting until they are
// deleted.
bool AnyActive() { return !g_active.empty() || !g_detached.empty(); }

void FreeWhenIdle(TLinkObject* object) {
  // Lists is copied first because Extract changes object->Lists during the loop.
  const std::vector<TNotifyList*> lists = object->Lists;
  for (TNotifyList* list : lists) list->Extract(object);
  if (!Waits(object)) {
    delete object;
    return;
  }
  // Setting Peer to 0 stops any further calls to the client before the object is deleted.
  object->Peer = 0;
  g_detached.push_back(object);
}

bool IsDetached(const TNotifyObject* object) {
  return std::find(g_detached.begin(), g_detached.end(), object) != g_detached.end();
}

// ---------------------------------------------------------------------------
// TCustomBaseMan

TCustomBaseMan::TCustomBaseMan(TNotifyObject* owner) : TLinkObject(owner) {}

TCustomBaseMan::~TCustomBaseMan() {
  if (BaseSets.Count() != 0)
    LogError(std::string(svc_strings::kLabelBaseManDestroy) + svc_strings::kDetailBaseSetList);
  if (Readers.Count() != 0)
    LogError(std::string(svc_strings::kLabelBaseManDestroy) + svc_strings::kDetailBaseList);
  // The service is ending: what a client left behind goes with it.
  while (BaseSets.Count() > 0) delete BaseSets[BaseSets.Count() - 1];
  while (Readers.Count() > 0) delete Readers[Readers.Count() - 1];
}

// The new set goes into BaseSets, which owns it from then on; the return value is its index.
int TCustomBaseMan::AddBaseSet() { return BaseSets.Add(NewBaseSetObject().release()); }

void TCustomBaseMan::DestroyBaseSet(int index) {
  auto* set = static_cast<TCustomBaseSet*>(BaseSets[index]);
  // The set's contents are freed first, so a set that owns a waiting object is detached rather
  // than deleted.
  set->FreeContents();
  FreeWhenIdle(set);
}

TVocabTable* TCustomBaseMan::NewBase(const std::string& path) {
  // Names are compared exactly (two names that differ in case are two files
  // here), and two spellings of one file (a link beside it) share its reader,
  // so that one reader arbitrates its brackets and every client follows its
  // rebuilds.
  if (TVocabTable* r = ReaderOf(path)) return r;
  // If Open throws, the unique_ptr deletes the reader, so a failed open leaves nothing in Readers;
  // the error is raised again with the label in front.
  try {
    std::unique_ptr<TVocabTable> reader = NewReader();
    reader->FileName = path;
    // A link in the folder leads only into it or to a file of this user.
    reader->Folder = DicFolder();
    reader->Open();
    // Ownership passes to Readers only after Open has succeeded.
    TVocabTable* r = reader.release();
    Readers.Add(r);
    return r;
  } catch (const std::exception& e) {
    throw Exception(std::string(svc_strings::kLabelNewBase) + ": " + e.what());
  }
}

TVocabTable* TCustomBaseMan::ReaderOf(const std::string& path) const {
  for (TNotifyObject* o : Readers) {
    TVocabTable* r = static_cast<TVocabTable*>(o);
    // The exact path comparison is tried before the two stat calls of SameFile.
    if (r->FileName == path || SameFile(r->FileName, path)) return r;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TBaseMan

TBaseMan::TBaseMan(TNotifyObject* owner) : TCustomBaseMan(owner) {}

void TBaseMan::Dispatch(TMessage& message) {
  TTransferMan& t = *Transfer;
  switch (message.Msg) {
    case LinkMsg::NewBaseSet: {
      const int index = AddBaseSet();
      t.ResetWrite();
      // The reply carries the handle of the new set, which the client later uses for FreeBaseSet.
      t.WriteInteger(LinkItem::Handle, BaseSets[index]->Handle);
      return;
    }
    case LinkMsg::FreeBaseSet: {
      const HWND window = t.ReadInteger(LinkItem::Handle);
      // The set is found by its handle; a handle that matches no set raises ELocal below.
      for (int i = 0; i < BaseSets.Count(); ++i) {
        if (BaseSets[i]->Handle != window) continue;
        DestroyBaseSet(i);
        return;
      }
      throw ELocal(svc_strings::kUnknownBaseSet, svc_codes::kUnknownBaseSet);
    }
    default:
      // Any other message goes to the base class's dispatch.
      TCustomBaseMan::Dispatch(message);
  }
}

// ---------------------------------------------------------------------------

TCustomVocabMan::TCustomVocabMan(TNotifyObject* owner) : TBaseMan(owner) {}

std::unique_ptr<TVocabTable> TCustomVocabMan::NewReader() {
  return std::make_unique<TVocabTable>(this);
}

std::unique_ptr<TCustomBaseSet> TCustomVocabMan::NewBaseSetObject() {
  return std::make_unique<TVocabBaseSet>(this);
}

void TCustomVocabMan::CreateBaseFile(const std::string& path, uint32_t title_locale,
                                     uint32_t body_locale, bool is_protected, bool compressed) {
  try {
    TVocabCompiler compiler;
    compiler.SetTitleLocale(title_locale);
    compiler.SetBodyLocale(body_locale);
    compiler.SetProtected(is_protected);
    compiler.SetCompressed(compressed);
    // Opening and closing the compiler with no entries in between writes a dictionary with these
    // settings; any failure is raised again with the label in front.
    compiler.Open(path);
    compiler.Close();
  } catch (const std::exception& e) {
    throw Exception(std::string(svc_strings::kLabelCreateBaseFile) + ": " + e.what());
  }
}

TVocabMan::TVocabMan(TNotifyObject* owner) : TCustomVocabMan(owner) {}
