#pragma once

// Counts the heap memory of this test program, the C libraries' malloc included, so that a test can assert
// how much a decoder held at its worst without depending on timing or on the machine. A test program that
// uses it links velmoranth_allocation_counter, which replaces the malloc family of the whole program.

#include <cstdint>
#include <limits>

namespace velmoranth_test {

inline constexpr std::uint64_t no_allocation_cap = std::numeric_limits<std::uint64_t>::max();
// Blocks of this size or more are the buffers of bulk data (file chunks, frames), counted apart.
inline constexpr std::uint64_t large_block_size = 65'536;

// From construction on, records the most bytes held above what was held at construction, and how many
// blocks were allocated, large ones apart (a reallocation counts as one block of its new size). With a cap,
// an allocation that would hold more than `cap` bytes above the start fails instead (as when memory runs
// out), so that a decoder that ignores its limit fails its test quickly instead of taking the machine's
// memory; builds with the address or thread sanitizer count but cannot refuse. One counter at a time.
class AllocationCounter {
 public:
  explicit AllocationCounter(std::uint64_t cap = no_allocation_cap);
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  std::uint64_t peak() const;
  // Whether the cap refused an allocation.
  bool refused() const;
  std::uint64_t allocations() const;
  std::uint64_t large_allocations() const;

 private:
  std::uint64_t made_at_start_ = 0;
  std::uint64_t made_large_at_start_ = 0;
};

}  // namespace velmoranth_test
