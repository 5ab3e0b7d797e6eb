#pragma once

// Random bytes drawn from a source a block at a time and handed out in order, each byte once: a nonce per
// frame then costs a copy rather than a call into the system. Only for values that are sent in the clear
// anyway (nonces): what is drawn ahead stays in memory until it is used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/random.hpp"
#include "util/result.hpp"

namespace velmoranth_core::platform {

struct RandomBlock {
  std::array<std::uint8_t, 4096> bytes{};
  // Bytes handed out so far; a new block starts used up, so that the first draw fills it.
  std::size_t used = bytes.size();
  // The fork generation the bytes were drawn in.
  unsigned generation = 0;
};

// Fills `out` with the next unused bytes of `block`, refilling it from `source` first when too few are left
// or when the process has forked since (`generation` differs), so that a child never hands out what its
// parent may also hand out. Requests larger than a block, and every request when forks cannot be told
// (`generation` absent), go to `source` directly. A failed refill leaves the block used up.
util::Status draw_from_block(RandomBlock& block, RandomSource& source, std::optional<unsigned> generation,
                             std::span<std::uint8_t> out);

// The system's generator (system_random) through a block of the calling thread's own, for frame nonces.
// Lives for the process.
RandomSource& nonce_random();

}  // namespace velmoranth_core::platform
