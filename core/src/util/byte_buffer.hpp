#pragma once

// A byte vector whose growth leaves the new bytes untouched: buffers on the hot paths (frames read from a
// socket, sealed chunks) are about to be overwritten whole, and zeroing 256 KiB first costs a pass over it.

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoranth_core::util {

// Leaves new elements default-initialised, which for bytes means untouched.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

}  // namespace velmoranth_core::util
