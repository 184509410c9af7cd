// Named shared memory and the session that cleans it up: see SharedMemory.h.
//
// The session object "/dicorum-<uid>-Session" carries a flock: every process
// that maps or creates one of the user's objects holds it shared from then
// until it ends. A process that ends and can turn its lock exclusive is the
// last one of the user, so nothing can still be using any "/dicorum-<uid>-*"
// object: it removes them all (buffers left by processes that were killed
// included). A newcomer that waited for the lock while the old session was
// removed finds its descriptor no longer names the linked object and retries.
// A process that starts and finds itself alone in the session (its lock can
// be made exclusive) removes every other object of the user at once: they
// were left by processes that were killed.
#include "platform/SharedMemory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/SysUtils.h"

namespace {

constexpr const char* kShmFolder = "/dev/shm";

std::string Prefix() { return Format("/dicorum-%u-", static_cast<unsigned>(getuid())); }

// Names in /dev/shm are predictable and the folder is open to every user, so
// an object is trusted only when it is this user's and closed to everybody
// else; anything else is refused rather than used (or waited for).
void CheckOwnObject(int fd, const std::string& name) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int code = errno;
    close(fd);
    RaiseOSError(code);
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
    close(fd);
    throw EOSError(EACCES, Format("Shared memory object %s belongs to another user or is open "
                                  "to others; remove it and start again",
                                  name.c_str()));
  }
}

class TSession {
 public:
  TSession() : owner_pid_(getpid()) {
    const std::string name = SharedMemoryName("Session");
    const std::string path = std::string(kShmFolder) + name;
    for (;;) {
      int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) RaiseLastOSError();
      CheckOwnObject(fd, name);  // before the lock: a stranger's lock must not hold us up
      // Alone in the session (the exclusive lock is free): whatever else is
      // there was left by processes that were killed, and goes now rather
      // than when the next process ends. The exclusive lock is tried before
      // any lock is held: on Linux a failed conversion of a held shared
      // lock would drop it.
      struct stat held, linked;
      auto isLinked = [&] {
        return fstat(fd, &held) == 0 && stat(path.c_str(), &linked) == 0 &&
               held.st_dev == linked.st_dev && held.st_ino == linked.st_ino;
      };
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Held exclusive, the linked session cannot be removed meanwhile.
        if (!isLinked()) {
          close(fd);
          continue;
        }
        RemoveAll(name);
      }
      // From exclusive to shared, or the shared lock taken afresh.
      while (flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
          int code = errno;
          close(fd);
          RaiseOSError(code);
        }
      }
      // Between two locks an ending process may have removed the session:
      // the one held must still be the linked one.
      if (isLinked()) {
        fd_ = fd;
        return;
      }
      close(fd);  // the session we waited for has been removed: join the next one
    }
  }

  ~TSession() {
    if (fd_ < 0) return;
    // A forked child shares the parent's lock: only the process that took it
    // may decide that the session is over.
    if (getpid() == owner_pid_ && flock(fd_, LOCK_EX | LOCK_NB) == 0) RemoveAll("");
    close(fd_);
  }

 private:
  // Every object of the user but `keep`.
  static void RemoveAll(const std::string& keep) {
    const std::string prefix = Prefix().substr(1);
    DIR* dir = opendir(kShmFolder);
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        names.push_back(std::string("/") + entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names)
      if (name != keep) shm_unlink(name.c_str());
  }

  int fd_ = -1;
  pid_t owner_pid_;
};

void EnsureSession() { static TSession session; }

}  // namespace

std::string SharedMemoryName(std::string_view suffix) { return Prefix() + std::string(suffix); }

TSharedMemory::~TSharedMemory() { Reset(); }

TSharedMemory::TSharedMemory(TSharedMemory&& other) noexcept
    : name_(std::move(other.name_)), data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

TSharedMemory& TSharedMemory::operator=(TSharedMemory&& other) noexcept {
  if (this != &other) {
    Reset();
    name_ = std::move(other.name_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void TSharedMemory::Reset() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

TSharedMemory TSharedMemory::Create(const std::string& name, size_t size) {
  EnsureSession();
  if (size == 0) RaiseOSError(EINVAL);
  // Never replaces an object: names come from the shared counters, and an
  // existing one belongs to someone (EEXIST).
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseLastOSError();
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    int code = errno;
    close(fd);
    shm_unlink(name.c_str());
    RaiseOSError(code);
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int code = errno;
  close(fd);
  if (data == MAP_FAILED) {
    shm_unlink(name.c_str());
    RaiseOSError(code);
  }
  return TSharedMemory(name, static_cast<uint8_t*>(data), size);
}

TSharedMemory TSharedMemory::OpenReadOnly(const std::string& name) {
  EnsureSession();
  int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) RaiseLastOSError();
  CheckOwnObject(fd, name);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int code = errno;
    close(fd);
    RaiseOSError(code);
  }
  if (st.st_size <= 0) {
    close(fd);
    RaiseOSError(EINVAL);
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  int code = errno;
  close(fd);
  if (data == MAP_FAILED) RaiseOSError(code);
  return TSharedMemory(name, static_cast<uint8_t*>(data), size);
}

bool UnlinkSharedMemory(const std::string& name) { return shm_unlink(name.c_str()) == 0; }

TSharedCounter::TSharedCounter(std::string_view suffix) {
  EnsureSession();
  const std::string name = SharedMemoryName(suffix);
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseLastOSError();
  CheckOwnObject(fd, name);
  // Whoever comes first gives the object its 4 bytes (zero-filled); doing it
  // twice is harmless, and nobody maps it before it has them.
  struct stat st;
  if (fstat(fd, &st) != 0 || (st.st_size < 4 && ftruncate(fd, 4) != 0)) {
    int code = errno;
    close(fd);
    RaiseOSError(code);
  }
  void* data = mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int code = errno;
  close(fd);
  if (data == MAP_FAILED) RaiseOSError(code);
  word_ = static_cast<int32_t*>(data);
  // A new counter starts at 1; a counter in use is left alone.
  int32_t expected = 0;
  std::atomic_ref<int32_t>(*word_).compare_exchange_strong(expected, 1);
}

TSharedCounter::~TSharedCounter() {
  if (word_ != nullptr) munmap(word_, 4);
}

int32_t TSharedCounter::Next() {
  std::atomic_ref<int32_t> counter(*word_);
  for (;;) {
    int32_t value = counter.fetch_add(1);
    if (value > 0) return value;
    // Wrapped past 2^31 - 1: start again at 1 rather than hand out 0 or less.
    int32_t current = value + 1;
    counter.compare_exchange_strong(current, 1);
  }
}
