#pragma once

#include <cstdint>
#include <utility>

namespace velmoranth_core::media {

// An open file of the system (a descriptor, or a HANDLE on Windows) that is closed when it goes.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(std::intptr_t native) : native_(native) {}
  OwnedHandle(OwnedHandle&& other) noexcept : native_(std::exchange(other.native_, none)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      static_cast<void>(close());
      native_ = std::exchange(other.native_, none);
    }
    return *this;
  }
  ~OwnedHandle() { static_cast<void>(close()); }

  std::intptr_t get() const { return native_; }
  bool valid() const { return native_ != none; }
  // Hands the handle over; this no longer closes it.
  std::intptr_t release() { return std::exchange(native_, none); }
  // Closes now, so that a late write error is seen: false with the system's error code set. Nothing to close
  // counts as success.
  bool close();

 private:
  // Neither a descriptor nor a HANDLE that CreateFileW returns.
  static constexpr std::intptr_t none = -1;
  std::intptr_t native_ = none;
};

}  // namespace velmoranth_core::media
