/*
 * Keeps a running total of heap bytes held and the highest value it reached, in atomics shared by
 * the whole program. Without a sanitizer, an allocation passes the cap check, goes to the C
 * library and is then counted by its usable size, and a free subtracts that size before the block
 * goes. Sanitizer hooks feed the same totals but skip the cap check. A counter object takes its
 * baselines and sets the ceiling when it is made, reports differences from them, and lifts the
 * ceiling when it is destroyed.
 */
#include "support/allocation_counter.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <limits>

// Without a sanitizer the malloc family of this program is replaced (the C library forwards its own calls
// and those of every shared library here too) and forwards to the C library's allocator. The address and
// thread sanitizers own malloc themselves, and their runtimes allocate before anything of ours could run, so
// there their allocation hooks do the counting.

namespace {

// These are constant-initialised, so allocations made before dynamic initialisation can already
// use them.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> highest{0};
std::atomic<std::int64_t> ceiling{std::numeric_limits<std::int64_t>::max()};
std::atomic<std::int64_t> counted_from{0};
std::atomic<std::uint64_t> made{0};
std::atomic<std::uint64_t> made_large{0};
std::atomic<bool> cap_refused{false};

void add(std::int64_t bytes) {
  made.fetch_add(1, std::memory_order_relaxed);
  if (static_cast<std::uint64_t>(bytes) >= velmoranth_test::large_block_size) {
    made_large.fetch_add(1, std::memory_order_relaxed);
  }
  const std::int64_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t seen = highest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once this thread's total is stored or
  // another thread has stored one at least as high.
  while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void remove(std::int64_t bytes) { held.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                              void (*on_free)(const volatile void*));
}

namespace {

void on_malloc(const volatile void*, std::size_t size) { add(static_cast<std::int64_t>(size)); }

void on_free(const volatile void* pointer) {
  remove(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
}

// Initialising this constant is what installs the hooks; its value is not read.
[[maybe_unused]] const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

}  // namespace

#else

#include <malloc.h>

extern "C" {
// The replacements below must call these names, since calling malloc or free there would recurse
// into themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// The usable size can exceed the size asked for; adding and removing both use it, so a block's two
// entries cancel out.
std::int64_t size_of(void* pointer) {
  return pointer == nullptr ? 0 : static_cast<std::int64_t>(malloc_usable_size(pointer));
}

bool over_cap(std::size_t size) {
  // Clamping to 2^62 keeps a huge size from turning negative in the cast and slipping under the
  // ceiling.
  if (held.load(std::memory_order_relaxed) +
          static_cast<std::int64_t>(std::min<std::size_t>(size, 1ull << 62)) <=
      ceiling.load(std::memory_order_relaxed)) {
    return false;
  }
  cap_refused.store(true, std::memory_order_relaxed);
  errno = ENOMEM;
  return true;
}

void* counted(void* pointer) {
  if (pointer != nullptr) add(size_of(pointer));
  return pointer;
}

void* aligned(std::size_t alignment, std::size_t size) {
  if (over_cap(size)) return nullptr;
  return counted(__libc_memalign(alignment, size));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  if (over_cap(size)) return nullptr;
  return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
  // Checked before multiplying, because a wrapped product would look small enough to pass the cap.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
    errno = ENOMEM;
    return nullptr;
  }
  if (over_cap(count * size)) return nullptr;
  return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) {
  // Read before the call, which may free the old block. A null pointer gives 0, so the whole size
  // then counts as growth.
  const std::int64_t before = size_of(pointer);
  // Only growth is held against the cap: going from 100 usable bytes to 300 asks for 200 more, and
  // shrinking is not refused.
  if (size > static_cast<std::size_t>(before) && over_cap(size - static_cast<std::size_t>(before))) {
    return nullptr;
  }
  void* moved = __libc_realloc(pointer, size);
  if (moved == nullptr && size != 0) return nullptr;  // the old block stays as it was
  // Also reached when size 0 freed the block and gave null: the old bytes go and nothing is added.
  remove(before);
  return counted(moved);
}

void* reallocarray(void* pointer, std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(pointer, count * size);
}

void free(void* pointer) {
  // The size has to be read while the block still exists; null subtracts 0.
  remove(size_of(pointer));
  __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) { return aligned(alignment, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return aligned(alignment, size); }
void* valloc(std::size_t size) { return aligned(4096, size); }
// Rounds up to whole pages before the cap check: 5000 becomes 8192.
void* pvalloc(std::size_t size) { return aligned(4096, (size + 4095) / 4096 * 4096); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* pointer = aligned(alignment, size);
  // Failure is told by the return value, and `*out` is left untouched.
  if (pointer == nullptr && size != 0) return ENOMEM;
  *out = pointer;
  return 0;
}

}  // extern "C"

#endif

namespace velmoranth_test {

AllocationCounter::AllocationCounter(std::uint64_t cap) {
  const std::int64_t now = held.load();
  counted_from.store(now);
  highest.store(now);
  cap_refused.store(false);
  made_at_start_ = made.load();
  made_large_at_start_ = made_large.load();
  // Limits the cap so that the sum below cannot overflow. With 1000 bytes held, a cap of 4096 puts
  // the ceiling at 5096, while no cap puts it at the type's maximum.
  const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - now);
  ceiling.store(now + static_cast<std::int64_t>(std::min(cap, room)));
}

AllocationCounter::~AllocationCounter() { ceiling.store(std::numeric_limits<std::int64_t>::max()); }

std::uint64_t AllocationCounter::peak() const {
  // Starting at 1000 bytes, rising to 5000 and falling to 2000 gives 4000.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(highest.load() - counted_from.load(), 0));
}

bool AllocationCounter::refused() const { return cap_refused.load(); }

std::uint64_t AllocationCounter::allocations() const { return made.load() - made_at_start_; }

std::uint64_t AllocationCounter::large_allocations() const {
  return made_large.load() - made_large_at_start_;
}

}  // namespace velmoranth_test
