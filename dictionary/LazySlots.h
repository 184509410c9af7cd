// Process-wide tables of the locale modules that are built on first use:
// one slot per code page or per block of 256 characters. Internal to
// dictionary/ (code pages, character sets, collation weights).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace locale_detail {

// Lazily built tables: published through an atomic pointer, so a
// lookup after the first use is one load.
template <typename T>
class TLazySlots {
 public:
  constexpr TLazySlots() = default;

  template <typename Build>
  const T& Get(size_t i, Build build) {
    const T* p = slots_[i].load(std::memory_order_acquire);
    if (p != nullptr) return *p;
    return Fill(i, build);
  }

 private:
  // Out of line, so that the lookup above inlines into the hot loops.
  template <typename Build>
  [[gnu::noinline]] const T& Fill(size_t i, Build build) {
    std::lock_guard<std::mutex> lock(mutex_);
    const T* p = slots_[i].load(std::memory_order_relaxed);
    if (p == nullptr) {
      owned_[i] = std::make_unique<T>(build());
      p = owned_[i].get();
      slots_[i].store(p, std::memory_order_release);
    }
    return *p;
  }

  std::mutex mutex_;
  std::array<std::atomic<const T*>, 256> slots_{};
  std::array<std::unique_ptr<T>, 256> owned_;
};

}  // namespace locale_detail
