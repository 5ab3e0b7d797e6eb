#pragma once

// Counts what the global operator new hands out, so a test can assert the peak memory of a call exactly,
// without sampling or timing. Including this header replaces the global allocation functions of the whole
// test program: include it in exactly one source file of a program (a second one fails to link).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace velmoranth_test::counting_allocator {

inline std::atomic<std::size_t> live_bytes{0};
inline std::atomic<std::size_t> peak_bytes{0};

// Every block carries its size in front, so a free without a size still counts right.
inline constexpr std::size_t block_header = alignof(std::max_align_t);

inline void* allocate(std::size_t size) {
  void* block = std::malloc(block_header + size);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = live_bytes.fetch_add(size) + size;
  std::size_t peak = peak_bytes.load();
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + block_header;
}

inline void release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - block_header;
  live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

// The most memory held at once by what `run` allocated beyond what was live when it started.
template <typename Run>
std::size_t peak_of(Run&& run) {
  const std::size_t before = live_bytes.load();
  peak_bytes.store(before);
  run();
  return peak_bytes.load() - before;
}

}  // namespace velmoranth_test::counting_allocator

void* operator new(std::size_t size) { return velmoranth_test::counting_allocator::allocate(size); }
void* operator new[](std::size_t size) { return velmoranth_test::counting_allocator::allocate(size); }
void operator delete(void* pointer) noexcept { velmoranth_test::counting_allocator::release(pointer); }
void operator delete[](void* pointer) noexcept { velmoranth_test::counting_allocator::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept {
  velmoranth_test::counting_allocator::release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  velmoranth_test::counting_allocator::release(pointer);
}
