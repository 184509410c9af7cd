// Private to platform/: the frames of a connection travel through memory
// shared by its two processes (platform/README.md, "Frames in shared
// memory"). One mapping per connection holds two rings, one for each
// direction; each ring is a byte stream with one writer and one reader.
//
// The peer can write anything into the shared part, so every index read
// from it is checked before use: a ring whose indices make no sense is
// reported as broken, and the connection is closed.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace messages_detail {

// The shared head of one ring, four cache lines: each index on the line of
// the side that advances it, each flag on a line of its own, written only
// when it changes, so a side that polls finds what it reads in its cache.
struct RingShared {
  alignas(64) uint64_t head;          // bytes written so far (the writer's)
  uint32_t gave_up;                   // the writer gave the reader up: nobody waits for its answers
  alignas(64) uint32_t writer_waits;  // the writer has bytes left over: ring its bell after reading
  alignas(64) uint64_t tail;          // bytes read so far (the reader's)
  alignas(64) uint32_t reader_sleeps;  // the reader may block: ring its bell after writing
};
static_assert(sizeof(RingShared) == 256);

inline uint64_t LoadAcquire(const uint64_t& v) {
  return std::atomic_ref<const uint64_t>(v).load(std::memory_order_acquire);
}
inline void StoreRelease(uint64_t& v, uint64_t value) {
  std::atomic_ref<uint64_t>(v).store(value, std::memory_order_release);
}
inline uint32_t LoadFlag(const uint32_t& v) {
  return std::atomic_ref<const uint32_t>(v).load(std::memory_order_relaxed);
}
inline void StoreFlag(uint32_t& v, uint32_t value) {
  std::atomic_ref<uint32_t>(v).store(value, std::memory_order_relaxed);
}
// Between a store that the peer must see and a load of what the peer stored
// (the two sides of "I wrote, do you sleep?" and "I sleep, did you write?").
inline void FullFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// One end of a ring: `data` is `capacity` bytes (a power of two) after
// `shared`. The index this end advances is kept here, so what the peer
// writes into the shared copy of it never misleads this end.
class TRingEnd {
 public:
  TRingEnd() = default;
  TRingEnd(RingShared* shared, uint8_t* data, uint64_t capacity)
      : shared_(shared), data_(data), capacity_(capacity) {}

  // Writer: copies up to `size` bytes in; returns how many, or -1 when the
  // reader's index is impossible.
  ptrdiff_t Write(const void* from, size_t size) {
    if (capacity_ - (own_ - seen_) < size) {
      // Perhaps the reader made room since we last looked.
      const uint64_t tail = LoadAcquire(shared_->tail);
      if (tail < seen_ || tail > own_ || own_ - tail > capacity_) return -1;
      seen_ = tail;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, capacity_ - (own_ - seen_)));
    if (n == 0) return 0;
    CopyIn(own_, static_cast<const uint8_t*>(from), n);
    own_ += n;
    StoreRelease(shared_->head, own_);
    return static_cast<ptrdiff_t>(n);
  }
  // Reader: copies up to `size` bytes out; returns how many, or -1 when the
  // writer's index is impossible.
  ptrdiff_t Read(void* into, size_t size) {
    const uint64_t head = LoadAcquire(shared_->head);
    if (head < own_ || head - own_ > capacity_) return -1;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, head - own_));
    if (n == 0) return 0;
    CopyOut(own_, static_cast<uint8_t*>(into), n);
    own_ += n;
    StoreRelease(shared_->tail, own_);
    return static_cast<ptrdiff_t>(n);
  }
  // Writer, before it closes the connection because the reader did not
  // answer in time: what is still in the ring waits for nobody.
  void MarkGaveUp() {
    StoreFlag(shared_->gave_up, 1);
    FullFence();
  }
  // Reader: whether the writer gave this process up (see MarkGaveUp).
  bool WriterGaveUp() const { return LoadFlag(shared_->gave_up) != 0; }

  // Reader: something to read (or a broken index, which Read reports).
  bool HasInput() const { return LoadAcquire(shared_->head) != own_; }

  // Reader: ask for (or stop asking for) a bell after every write. Asking
  // must be followed by FullFence() and a look at HasInput() before blocking.
  void Sleep(bool on) {
    if (asleep_ == on) return;
    asleep_ = on;
    StoreFlag(shared_->reader_sleeps, on ? 1 : 0);
  }
  // Writer, after Write(): whether the reader must be woken.
  bool ReaderSleeps() const {
    FullFence();
    return LoadFlag(shared_->reader_sleeps) != 0;
  }
  // Writer with bytes left over: ask for a bell once the reader makes room.
  // Followed by FullFence() and another Write().
  void WaitForRoom() { StoreFlag(shared_->writer_waits, 1); }
  // Reader, after Read(): whether the writer waits for room (and stop it
  // waiting: one bell per wait is enough).
  bool TakeWriterWait() {
    FullFence();
    if (LoadFlag(shared_->writer_waits) == 0) return false;
    StoreFlag(shared_->writer_waits, 0);
    return true;
  }

 private:
  void CopyIn(uint64_t at, const uint8_t* from, size_t n) {
    const size_t start = static_cast<size_t>(at & (capacity_ - 1));
    const size_t first = std::min<size_t>(n, capacity_ - start);
    memcpy(data_ + start, from, first);
    if (first < n) memcpy(data_, from + first, n - first);
  }
  void CopyOut(uint64_t at, uint8_t* into, size_t n) const {
    const size_t start = static_cast<size_t>(at & (capacity_ - 1));
    const size_t first = std::min<size_t>(n, capacity_ - start);
    memcpy(into, data_ + start, first);
    if (first < n) memcpy(into + first, data_, n - first);
  }

  RingShared* shared_ = nullptr;
  uint8_t* data_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t own_ = 0;   // head for the writer, tail for the reader
  uint64_t seen_ = 0;  // the writer: the reader's tail when it last looked
  bool asleep_ = true;
};

// The mapping of a connection's two rings. The process that connects makes
// it (a sealed memfd, sent with its hello); the one that accepts checks and
// maps what it was given.
class TRingPair {
 public:
  static constexpr uint64_t kCapacity = 256u << 10;
  static constexpr size_t kSize = 2 * (sizeof(RingShared) + kCapacity);

  TRingPair() = default;
  ~TRingPair();
  TRingPair(const TRingPair&) = delete;
  TRingPair& operator=(const TRingPair&) = delete;

  // Makes a new pair and returns its descriptor (the caller sends it and
  // closes it); -1 with errno set on failure.
  int Create();
  // Maps a pair made by the peer; false (and nothing mapped) when `fd` is
  // not a sealed memfd of exactly kSize bytes.
  bool Adopt(int fd);
  bool Mapped() const { return base_ != nullptr; }

  TRingEnd out;  // what this process writes
  TRingEnd in;   // what it reads

 private:
  void Bind(bool connector);
  uint8_t* base_ = nullptr;
};

}  // namespace messages_detail
