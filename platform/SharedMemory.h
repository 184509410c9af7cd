// Named shared memory of the user (POSIX shm, mode 0600): mappings that
// unmap themselves, and the atomic counters that hand out numbers unique
// among all processes of the system.
//
// Names are per user: SharedMemoryName("TransferID") is
// "/dicorum-<uid>-TransferID". Every process that uses this module holds a
// shared lock on the system's session object; the last process of the user
// to end removes every "/dicorum-<uid>-*" object, so a clean run leaves
// nothing in /dev/shm and the counters start again at 1 next time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// "/dicorum-<uid>-" + suffix.
std::string SharedMemoryName(std::string_view suffix);

// One mapping of a named object. Move-only; unmaps on destruction (the name
// is left alone: see Unlink).
class TSharedMemory {
 public:
  TSharedMemory() = default;
  ~TSharedMemory();
  TSharedMemory(TSharedMemory&& other) noexcept;
  TSharedMemory& operator=(TSharedMemory&& other) noexcept;
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  // Creates a new object of exactly `size` bytes (> 0), zero-filled, mapped
  // read/write. Raises EOSError (EEXIST when the name is taken).
  static TSharedMemory Create(const std::string& name, size_t size);
  // Maps an existing object read-only, in full. Raises EOSError (ENOENT when
  // there is no such object; EINVAL when it is empty).
  static TSharedMemory OpenReadOnly(const std::string& name);

  bool Valid() const { return data_ != nullptr; }
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  const std::string& Name() const { return name_; }
  // Unmaps (the name stays).
  void Reset();

 private:
  TSharedMemory(std::string name, uint8_t* data, size_t size)
      : name_(std::move(name)), data_(data), size_(size) {}
  std::string name_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Removes a name; false when there was none. Mappings stay valid.
bool UnlinkSharedMemory(const std::string& name);

// A signed 32-bit counter in a 4-byte named object shared by every process
// of the user, created (with value 1) by the first process that needs it.
// Never yields 0 or a negative number.
class TSharedCounter {
 public:
  // Raises EOSError when the object cannot be created or mapped.
  explicit TSharedCounter(std::string_view suffix);
  ~TSharedCounter();
  TSharedCounter(const TSharedCounter&) = delete;
  TSharedCounter& operator=(const TSharedCounter&) = delete;

  // Returns the current value and increments it, in one atomic step.
  int32_t Next();
  // The mapped counter word.
  int32_t* Word() const { return word_; }

 private:
  int32_t* word_ = nullptr;
};
