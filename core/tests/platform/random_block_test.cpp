#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/fake/random.hpp"
#include "platform/random_block.hpp"
#ifndef _WIN32
#include "support/child_process.hpp"
#endif

namespace {

namespace platform = velmoranth_core::platform;
using Nonce = std::array<std::uint8_t, 12>;
constexpr std::size_t block_size = platform::RandomBlock{}.bytes.size();

// The fake generator's counter stream, counting the calls made of it.
class CountingRandom final : public platform::RandomSource {
 public:
  velmoranth_core::util::Status fill(std::span<std::uint8_t> out) override {
    ++calls;
    return stream.fill(out);
  }

  platform::fake::FakeRandom stream;
  int calls = 0;
};

// The bytes the fake's counter stream has at `offset`.
Nonce stream_at(std::size_t offset) {
  Nonce expected{};
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(offset + i);
  return expected;
}

Nonce draw(platform::RandomBlock& block, platform::RandomSource& source, std::optional<unsigned> generation) {
  Nonce nonce{};
  EXPECT_TRUE(draw_from_block(block, source, generation, nonce).ok());
  return nonce;
}

TEST(RandomBlock, HandsOutEachDrawnByteOnceInOrderAndDrawsAWholeBlockWhenTooFewAreLeft) {
  CountingRandom source;
  platform::RandomBlock block;
  constexpr std::size_t per_block = block_size / sizeof(Nonce);
  for (std::size_t k = 0; k < 3 * per_block; ++k) {
    // The tail of a block too short for a nonce is never handed out; the next nonce opens a new block.
    const std::size_t offset = (k / per_block) * block_size + (k % per_block) * sizeof(Nonce);
    ASSERT_EQ(draw(block, source, 0), stream_at(offset)) << "nonce " << k;
  }
  EXPECT_EQ(source.calls, 3);
}

TEST(RandomBlock, AForkOrAnUnknownForkStateOrALargeRequestTakesFreshBytesFromTheSource) {
  struct Case {
    const char* name;
    std::optional<unsigned> generation;
    std::size_t size;
  };
  for (const Case& c : {Case{"forked since", 1, 12}, Case{"forks cannot be told", std::nullopt, 12},
                        Case{"more than a block", 0, block_size + 1}}) {
    SCOPED_TRACE(c.name);
    CountingRandom source;
    platform::RandomBlock block;
    draw(block, source, 0);
    std::vector<std::uint8_t> out(c.size);
    ASSERT_TRUE(draw_from_block(block, source, c.generation, out).ok());
    EXPECT_EQ(source.calls, 2);
    // From the second call of the source, not the rest of the block (the stream's bytes from 12 on).
    Nonce head{};
    std::copy_n(out.begin(), head.size(), head.begin());
    EXPECT_EQ(head, stream_at(block_size));
  }
}

TEST(RandomBlock, AFailedRefillHandsOutNothingAndTheNextDrawStartsAFreshBlock) {
  CountingRandom source;
  platform::RandomBlock block;
  draw(block, source, 0);
  source.stream.fail_next();
  Nonce out{};
  EXPECT_FALSE(draw_from_block(block, source, 1, out).ok());
  EXPECT_EQ(out, Nonce());
  // Back in the same generation: the bytes left from before the failure are not used.
  EXPECT_EQ(draw(block, source, 0), stream_at(block_size));
}

TEST(NonceRandom, NoNonceRepeatsAcrossThreadsDrawingAtOnce) {
  constexpr int threads = 8;
  constexpr int per_thread = 4000;
  std::vector<std::vector<Nonce>> drawn(threads, std::vector<Nonce>(per_thread));
  std::vector<std::thread> drawing;
  for (int t = 0; t < threads; ++t) {
    drawing.emplace_back([&, t] {
      for (Nonce& nonce : drawn[t]) EXPECT_TRUE(platform::nonce_random().fill(nonce).ok());
    });
  }
  for (auto& thread : drawing) thread.join();
  std::set<Nonce> distinct;
  for (const auto& nonces : drawn) distinct.insert(nonces.begin(), nonces.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
}

#ifndef _WIN32
TEST(NonceRandom, AForkedChildDrawsNoneOfTheNoncesItsParentDraws) {
  constexpr std::size_t count = 200;
  Nonce first{};
  // The parent's block now holds bytes it has not handed out yet.
  ASSERT_TRUE(platform::nonce_random().fill(first).ok());
  const auto child = velmoranth_test::run_in_child([&](std::string& output) {
    for (std::size_t i = 0; i < count; ++i) {
      Nonce nonce{};
      if (!platform::nonce_random().fill(nonce).ok()) return 1;
      output.append(nonce.begin(), nonce.end());
    }
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0);
  ASSERT_EQ(child.output.size(), count * sizeof(Nonce));
  std::set<Nonce> parents;
  for (std::size_t i = 0; i < count; ++i) {
    Nonce nonce{};
    ASSERT_TRUE(platform::nonce_random().fill(nonce).ok());
    parents.insert(nonce);
  }
  for (std::size_t i = 0; i < count; ++i) {
    Nonce nonce{};
    std::copy_n(child.output.begin() + static_cast<std::ptrdiff_t>(i * sizeof(Nonce)), nonce.size(), nonce.begin());
    EXPECT_FALSE(parents.contains(nonce)) << "child nonce " << i;
  }
}
#endif

}  // namespace
