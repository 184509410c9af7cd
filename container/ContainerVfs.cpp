// The SQLite VFS on the single-file container (see ContainerVfs.h).
//
// Each method is one short function that turns SQLite's call into container
// calls. Reads and writes address an offset: the VFS seeks the entry's shared
// position first. Writes beyond the end fill the gap with zeros, since the
// container cannot seek past an entry's end. Failures become SQLite codes by
// the errno of the failure (absent file, too many files, access or sharing,
// bad handle, memory, full disk); the message is kept for the caller.
#include "container/ContainerVfs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "container/OneFile.h"
#include "platform/SysUtils.h"

namespace {

// Text of the latest failure, written by FailWith and returned by ContainerVfsLastMessage; one
// string for the whole process, overwritten by each failure.
std::string last_message;

// sqlite3_vfs_find(nullptr) gives the default VFS, which handles unnamed files and the OS services
// below.
sqlite3_vfs* DefaultVfs() { return sqlite3_vfs_find(nullptr); }

// An SQLite code for a container failure; `other` for anything not listed.
int SqliteCode(int err, int other) {
  // Example: ENOSPC gives SQLITE_FULL, while an errno not listed, such as EINVAL, gives `other`,
  // e.g. SQLITE_IOERR_READ from VfRead.
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case EMFILE:
    case ENFILE:
    case ENODEV:
    case ENXIO:
      return SQLITE_CANTOPEN;
    case EACCES:
    case EPERM:
      return SQLITE_PERM;
    case EAGAIN:
    case EBUSY:
      return SQLITE_BUSY;
    case ENOMEM:
      return SQLITE_NOMEM;
    case ENOSPC:
    case EFBIG:
      return SQLITE_FULL;
    default:
      return other;
  }
}

int FailWith(int err, int other, const std::string& message) {
  last_message = message;
  return SqliteCode(err, other);
}

// Takes the error the container recorded for its last failed call; `what` names the step, giving a
// message like "Seek: " followed by the system text.
int FailLast(int other, const char* what) {
  const int err = ContainerLastError();
  return FailWith(err, other, std::string(what) + ": " + SysErrorText(err));
}

// Runs a container call; an exception becomes an SQLite code.
template <typename F>
int Guarded(int other, F&& body) {
  // EOSError is tried first so that its error code picks the SQLite code; other exceptions carry
  // no errno (0) and fall to `other`, and bad_alloc becomes SQLITE_NOMEM.
  try {
    return body();
  } catch (const EOSError& e) {
    return FailWith(e.ErrorCode, other, e.Message());
  } catch (const Exception& e) {
    return FailWith(0, other, e.Message());
  } catch (const std::bad_alloc&) {
    return FailWith(ENOMEM, other, "Out of memory");
  } catch (const std::exception& e) {
    return FailWith(0, other, e.what());
  }
}

// "<folder part>/<name>" -> (folder part, name).
bool SplitPath(const char* path, std::string& folder, std::string& name) {
  // Only the last slash splits: "/data/x.db" gives "/data" and "x.db", "x.db" gives an empty
  // folder, and a path ending in '/' has an empty name and returns false.
  std::string p(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = p;
  } else {
    folder = p.substr(0, slash);
    name = p.substr(slash + 1);
  }
  return !name.empty();
}

TEntireDataBase& ContainerOf(const std::string& folder) {
  // An empty folder means the current directory. VfsOpen stores the returned reference in the open
  // file, so the container must stay alive while the file is open.
  return TEntireDataBase::FindContainer(folder.empty() ? std::string(".") : folder);
}

// SQLite allocates szOsFile bytes per file, and RegisterContainerVfs makes that at least
// sizeof(TVirtualFile).
TVirtualFile* Vf(sqlite3_file* f) { return reinterpret_cast<TVirtualFile*>(f); }

// --- io methods ------------------------------------------------------------

int VfClose(sqlite3_file* f) {
  TVirtualFile* vf = Vf(f);
  return Guarded(SQLITE_IOERR_CLOSE, [&] {
    // OpenIndex 0 marks nothing open, so a repeated close does nothing.
    if (vf->OpenIndex > 0) vf->Container->CloseEntry(vf->OpenIndex);
    vf->OpenIndex = 0;
    return SQLITE_OK;
  });
}

int VfRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  TVirtualFile* vf = Vf(f);
  return Guarded(SQLITE_IOERR_READ, [&] {
    TEntireDataBase& c = *vf->Container;
    int32_t got = 0;
    // A read at or past the end skips the container. Example: an entry of 100 bytes and a read of
    // 50 at 80: 20 bytes are read, 30 are zeroed and SQLITE_IOERR_SHORT_READ is returned, since
    // SQLite expects the rest zero-filled.
    if (offset < c.EntryLength(vf->OpenIndex)) {
      if (c.SeekEntry(vf->OpenIndex, static_cast<int32_t>(offset), 0) < 0)
        return FailLast(SQLITE_IOERR_READ, "Seek");
      got = c.ReadEntry(vf->OpenIndex, buffer, amount);
      if (got < 0) return FailLast(SQLITE_IOERR_READ, "Read");
    }
    if (got < amount) {
      memset(static_cast<char*>(buffer) + got, 0, amount - got);
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
  });
}

// Appends zeros until the entry is `length` bytes long.
int ExtendTo(TVirtualFile* vf, int64_t length, int other) {
  TEntireDataBase& c = *vf->Container;
  // Seeks to the end (origin 2), then writes zeros at most one page at a time: growing by two and
  // a half pages writes two full pages, then half a page.
  int64_t have = c.EntryLength(vf->OpenIndex);
  if (have >= length) return SQLITE_OK;
  if (c.SeekEntry(vf->OpenIndex, 0, 2) < 0) return FailLast(other, "Seek");
  static const char zeros[onefile::kPageSize] = {};
  while (have < length) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(sizeof zeros, length - have));
    if (c.WriteEntry(vf->OpenIndex, zeros, piece) != piece) return FailLast(other, "Write");
    have += piece;
  }
  return SQLITE_OK;
}

int VfWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  TVirtualFile* vf = Vf(f);
  return Guarded(SQLITE_IOERR_WRITE, [&] {
    // offset + amount is summed in 64 bits, so it cannot wrap; the limit keeps the offset within
    // the int32_t the container takes.
    if (vf->ReadOnly) return FailWith(EACCES, SQLITE_IOERR_WRITE, "Entry is read-only");
    if (offset + amount > INT32_MAX) return FailWith(EFBIG, SQLITE_FULL, "Entry too large");
    TEntireDataBase& c = *vf->Container;
    // The order matters: the entry is extended to `offset` first, so the seek that follows never
    // targets a point past its end.
    if (int rc = ExtendTo(vf, offset, SQLITE_IOERR_WRITE); rc != SQLITE_OK) return rc;
    if (c.SeekEntry(vf->OpenIndex, static_cast<int32_t>(offset), 0) < 0)
      return FailLast(SQLITE_IOERR_WRITE, "Seek");
    if (c.WriteEntry(vf->OpenIndex, buffer, amount) != amount)
      return FailLast(SQLITE_IOERR_WRITE, "Write");
    return SQLITE_OK;
  });
}

int VfTruncate(sqlite3_file* f, sqlite3_int64 size) {
  TVirtualFile* vf = Vf(f);
  return Guarded(SQLITE_IOERR_TRUNCATE, [&] {
    // Growing is done by zero-fill; shrinking seeks to the new size, and TruncateEntry cuts the
    // entry at that position.
    if (size < 0 || size > INT32_MAX) return FailWith(EFBIG, SQLITE_FULL, "Entry too large");
    TEntireDataBase& c = *vf->Container;
    if (size >= c.EntryLength(vf->OpenIndex)) return ExtendTo(vf, size, SQLITE_IOERR_TRUNCATE);
    if (c.SeekEntry(vf->OpenIndex, static_cast<int32_t>(size), 0) < 0)
      return FailLast(SQLITE_IOERR_TRUNCATE, "Seek");
    c.TruncateEntry(vf->OpenIndex);
    return SQLITE_OK;
  });
}

// Durability comes from the container's flush; a sync asks for it now.
int VfSync(sqlite3_file* f, int) {
  TVirtualFile* vf = Vf(f);
  return Guarded(SQLITE_IOERR_FSYNC, [&] {
    // Flushes the whole container, not this entry alone.
    vf->Container->Flush();
    return SQLITE_OK;
  });
}

int VfFileSize(sqlite3_file* f, sqlite3_int64* size) {
  TVirtualFile* vf = Vf(f);
  return Guarded(SQLITE_IOERR_FSTAT, [&] {
    // A negative length is the container's failure signal.
    const int32_t length = vf->Container->EntryLength(vf->OpenIndex);
    if (length < 0) return FailLast(SQLITE_IOERR_FSTAT, "Size");
    *size = length;
    return SQLITE_OK;
  });
}

// Locking is a no-op here: every lock succeeds and no reserved lock is ever reported.
int VfLock(sqlite3_file*, int) { return SQLITE_OK; }
int VfUnlock(sqlite3_file*, int) { return SQLITE_OK; }
int VfCheckReservedLock(sqlite3_file*, int* result) {
  *result = 0;
  return SQLITE_OK;
}
// SQLITE_NOTFOUND makes SQLite use its defaults for every file-control operation.
int VfFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
// The sector size is the container's page size.
int VfSectorSize(sqlite3_file*) { return onefile::kPageSize; }
// POWERSAFE_OVERWRITE tells SQLite that a write does not damage the bytes around it on power loss.
int VfDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

// The six trailing slots (shared memory and memory-mapped fetch) stay null, as version 1 requires.
const sqlite3_io_methods kIoMethods = {
    1,  // no shared memory: no WAL mode
    VfClose,
    VfRead,
    VfWrite,
    VfTruncate,
    VfSync,
    VfFileSize,
    VfLock,
    VfUnlock,
    VfCheckReservedLock,
    VfFileControl,
    VfSectorSize,
    VfDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// --- vfs methods -----------------------------------------------------------

int VfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  // A null name is a temporary file SQLite wants without a name; the default VFS opens it in the
  // same sqlite3_file buffer, which is why szOsFile takes the larger size.
  if (name == nullptr) {
    sqlite3_vfs* def = DefaultVfs();
    return def->xOpen(def, name, f, flags, out_flags);
  }
  TVirtualFile* vf = Vf(f);
  // Cleared before anything can fail: a null pMethods tells SQLite there is nothing to close after
  // a failed open.
  vf->Base.pMethods = nullptr;
  vf->Container = nullptr;
  vf->OpenIndex = 0;
  vf->ReadOnly = false;
  return Guarded(SQLITE_CANTOPEN, [&] {
    std::string folder, entry;
    if (!SplitPath(name, folder, entry))
      return FailWith(ENOENT, SQLITE_CANTOPEN, "No entry name in path");
    TEntireDataBase& c = ContainerOf(folder);
    // SQLite's delete-on-close files become temporary entries that are erased on close.
    const bool temporary = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
    const uint32_t attributes =
        temporary ? onefile::kFlagDeleteOnClose | onefile::kAttrTemporary : onefile::kAttrNormal;
    bool read_only = (flags & SQLITE_OPEN_READONLY) != 0;
    int index;
    const int32_t existing = c.EntryAttributes(entry);
    if (existing >= 0) {
      if ((flags & SQLITE_OPEN_EXCLUSIVE) && (flags & SQLITE_OPEN_CREATE))
        return FailWith(EEXIST, SQLITE_CANTOPEN, "Entry exists: " + entry);
      // An entry marked read-only is opened read-only even when read-write was asked, and
      // out_flags reports this.
      if (existing & onefile::kAttrReadOnly) read_only = true;
      const int32_t access =
          read_only ? onefile::kGenericRead : onefile::kGenericRead | onefile::kGenericWrite;
      index = c.OpenEntry(entry, access, attributes);
    } else if (flags & SQLITE_OPEN_CREATE) {
      index = c.CreateEntry(entry, onefile::kGenericRead | onefile::kGenericWrite, attributes);
    } else {
      return FailWith(ENOENT, SQLITE_CANTOPEN, "Entry not found: " + entry);
    }
    // An open entry has a positive index; 0 or less is failure.
    if (index <= 0) return FailLast(SQLITE_CANTOPEN, entry.c_str());
    vf->Container = &c;
    vf->OpenIndex = index;
    vf->ReadOnly = read_only;
    vf->Base.pMethods = &kIoMethods;
    if (out_flags)
      *out_flags = read_only ? (flags & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY : flags;
    return SQLITE_OK;
  });
}

int VfsDelete(sqlite3_vfs*, const char* name, int) {
  return Guarded(SQLITE_IOERR_DELETE, [&] {
    std::string folder, entry;
    // A path with no entry name, or an entry that is not there, reports DELETE_NOENT, which SQLite
    // takes as already gone.
    if (!SplitPath(name, folder, entry)) return SQLITE_IOERR_DELETE_NOENT;
    if (!ContainerOf(folder).EraseEntry(entry))
      return ContainerLastError() == ENOENT ? SQLITE_IOERR_DELETE_NOENT
                                            : FailLast(SQLITE_IOERR_DELETE, entry.c_str());
    return SQLITE_OK;
  });
}

// Asking for an entry opens (or creates) its container, as the engine's file
// list does for a path it does not hold open.
int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  *result = 0;
  return Guarded(SQLITE_IOERR_ACCESS, [&] {
    std::string folder, entry;
    if (!SplitPath(name, folder, entry)) return SQLITE_OK;
    const int32_t attributes = ContainerOf(folder).EntryAttributes(entry);
    if (attributes >= 0)
      *result = flags == SQLITE_ACCESS_READWRITE ? !(attributes & onefile::kAttrReadOnly) : 1;
    return SQLITE_OK;
  });
}

int VfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return Guarded(SQLITE_CANTOPEN_FULLPATH, [&] {
    std::string full(name);
    // Relative names are joined to the working directory; "." and ".." are left as they are. The
    // result and its terminating NUL must fit in `size` bytes.
    if (full.empty() || full[0] != '/') {
      char cwd[PATH_MAX];
      if (!::getcwd(cwd, sizeof cwd)) return SQLITE_CANTOPEN_FULLPATH;
      full = std::string(cwd) + "/" + full;
    }
    if (full.size() + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN_FULLPATH;
    memcpy(out, full.c_str(), full.size() + 1);
    return SQLITE_OK;
  });
}

// Extension loading, randomness, sleep and time are passed to the default VFS.
void* VfsDlOpen(sqlite3_vfs*, const char* path) {
  return DefaultVfs()->xDlOpen(DefaultVfs(), path);
}
void VfsDlError(sqlite3_vfs*, int n, char* out) { DefaultVfs()->xDlError(DefaultVfs(), n, out); }
void (*VfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return DefaultVfs()->xDlSym(DefaultVfs(), handle, symbol);
}
void VfsDlClose(sqlite3_vfs*, void* handle) { DefaultVfs()->xDlClose(DefaultVfs(), handle); }
int VfsRandomness(sqlite3_vfs*, int n, char* out) {
  return DefaultVfs()->xRandomness(DefaultVfs(), n, out);
}
int VfsSleep(sqlite3_vfs*, int microseconds) {
  return DefaultVfs()->xSleep(DefaultVfs(), microseconds);
}
int VfsCurrentTime(sqlite3_vfs*, double* now) {
  return DefaultVfs()->xCurrentTime(DefaultVfs(), now);
}
// No error text is handed to SQLite here; the text of failures is in last_message.
int VfsGetLastError(sqlite3_vfs*, int, char*) { return 0; }
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return DefaultVfs()->xCurrentTimeInt64(DefaultVfs(), now);
}

sqlite3_vfs container_vfs;

}  // namespace

void RegisterContainerVfs() {
  // call_once registers the VFS once per process; later calls only check the stored result and
  // throw again if it failed.
  static std::once_flag once;
  static int rc = SQLITE_OK;
  std::call_once(once, [] {
    sqlite3_vfs* def = DefaultVfs();
    if (def == nullptr) {
      rc = SQLITE_ERROR;
      return;
    }
    // iVersion 2 lets SQLite use xCurrentTimeInt64; container_vfs is a global of static storage,
    // so every field not set here is zero.
    container_vfs.iVersion = 2;
    // Unnamed files go to the default VFS in the same buffer.
    container_vfs.szOsFile = std::max<int>(sizeof(TVirtualFile), def->szOsFile);
    container_vfs.mxPathname = PATH_MAX;
    container_vfs.zName = kContainerVfsName;
    container_vfs.xOpen = VfsOpen;
    container_vfs.xDelete = VfsDelete;
    container_vfs.xAccess = VfsAccess;
    container_vfs.xFullPathname = VfsFullPathname;
    container_vfs.xDlOpen = VfsDlOpen;
    container_vfs.xDlError = VfsDlError;
    container_vfs.xDlSym = VfsDlSym;
    container_vfs.xDlClose = VfsDlClose;
    container_vfs.xRandomness = VfsRandomness;
    container_vfs.xSleep = VfsSleep;
    container_vfs.xCurrentTime = VfsCurrentTime;
    container_vfs.xGetLastError = VfsGetLastError;
    container_vfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
    // Registered with makeDflt 0, so only connections that name kContainerVfsName use it.
    rc = sqlite3_vfs_register(&container_vfs, 0);
  });
  if (rc != SQLITE_OK)
    throw Exception(Format("Cannot register the container file layer: %s", sqlite3_errstr(rc)));
}

// Returns a copy; clearing it first lets a caller tell a new failure from an old one.
std::string ContainerVfsLastMessage() { return last_message; }
void ClearContainerVfsLastMessage() { last_message.clear(); }
