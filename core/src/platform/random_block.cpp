#include "platform/random_block.hpp"

#include <algorithm>
#include <memory>

#include "platform/fork_generation.hpp"

namespace velmoranth_core::platform {

util::Status draw_from_block(RandomBlock& block, RandomSource& source, std::optional<unsigned> generation,
                             std::span<std::uint8_t> out) {
  if (!generation || out.size() > block.bytes.size()) return source.fill(out);
  if (block.generation != *generation || block.bytes.size() - block.used < out.size()) {
    block.used = block.bytes.size();
    VM_TRY_STATUS(source.fill(block.bytes));
    block.used = 0;
    block.generation = *generation;
  }
  std::copy_n(block.bytes.begin() + static_cast<std::ptrdiff_t>(block.used), out.size(), out.begin());
  block.used += out.size();
  return {};
}

namespace {

// One block per thread: threads sealing at once never wait for each other, and no lock can be left held in
// a forked child. The block is made on a thread's first draw, so threads that seal nothing carry none.
class BlockedSystemRandom final : public RandomSource {
 public:
  util::Status fill(std::span<std::uint8_t> out) override {
    thread_local std::unique_ptr<RandomBlock> block;
    if (!block) block = std::make_unique<RandomBlock>();
    return draw_from_block(*block, system_random(), fork_generation(), out);
  }
};

}  // namespace

RandomSource& nonce_random() {
  static BlockedSystemRandom source;
  return source;
}

}  // namespace velmoranth_core::platform
