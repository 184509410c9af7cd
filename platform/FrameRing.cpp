// The shared mapping of a connection's rings: see FrameRing.h.
#include "platform/FrameRing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace messages_detail {

namespace {

// A descriptor that can neither shrink under the mapping (which would turn
// our reads into SIGBUS) nor have its seals changed later.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

void* MapShared(int fd) {
  void* p = mmap(nullptr, TRingPair::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

TRingPair::~TRingPair() {
  if (base_ != nullptr) munmap(base_, kSize);
}

int TRingPair::Create() {
  int fd = memfd_create("dicorum-link", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  void* p = nullptr;
  if (ftruncate(fd, static_cast<off_t>(kSize)) != 0 || fcntl(fd, F_ADD_SEALS, kSeals) != 0 ||
      (p = MapShared(fd)) == nullptr) {
    const int code = errno;
    close(fd);
    errno = code;
    return -1;
  }
  base_ = static_cast<uint8_t*>(p);
  // Both readers start asleep: the first frames of each side ring the bell,
  // whatever the other side is doing when they arrive.
  for (int ring = 0; ring < 2; ++ring) {
    auto* shared = new (base_ + ring * (sizeof(RingShared) + kCapacity)) RingShared{};
    shared->reader_sleeps = 1;
  }
  Bind(true);
  return fd;
}

bool TRingPair::Adopt(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
      static_cast<uint64_t>(st.st_size) != kSize)
    return false;
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) return false;
  void* p = MapShared(fd);
  if (p == nullptr) return false;
  base_ = static_cast<uint8_t*>(p);
  Bind(false);
  return true;
}

void TRingPair::Bind(bool connector) {
  uint8_t* first = base_;
  uint8_t* second = base_ + sizeof(RingShared) + kCapacity;
  uint8_t* mine = connector ? first : second;
  uint8_t* theirs = connector ? second : first;
  out = TRingEnd(reinterpret_cast<RingShared*>(mine), mine + sizeof(RingShared), kCapacity);
  in = TRingEnd(reinterpret_cast<RingShared*>(theirs), theirs + sizeof(RingShared), kCapacity);
}

}  // namespace messages_detail
