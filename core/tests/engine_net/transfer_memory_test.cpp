// The memory a file transfer churns through: two engines in this process, one sending a file to the other
// over loopback, with every allocation of both counted.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/net/entry_send.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "support/allocation_counter.hpp"
#include "support/file_bytes.hpp"
#include "support/frozen_clock.hpp"
#include "util/sha256.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using namespace velmoranth_test;

constexpr std::uint64_t mebibyte = 1 << 20;
// Both sides together, for the blocks made beyond those of a smaller transfer: a mebibyte is four chunks, and
// only the cache misses of a task moving between the pool's threads may make blocks per chunk (see the test).
constexpr std::int64_t max_blocks_per_mebibyte = 6;

struct Allocated {
  std::uint64_t blocks = 0;
  std::uint64_t large = 0;
};

// The engines wait on real timers, as they do in use (the manual clock of the other tests makes a record for
// every wait), on a clock that stands still, so that no limit, periodic task or progress report comes due
// during a transfer and adds work of its own.
vm::engine::EngineConfig frozen_clock_config(EngineHarness& harness, FrozenClock& clock) {
  auto config = harness.config();
  config.clock = &clock;
  config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
  return config;
}

class TransferMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiving.write_config(receiver_config());
    auto started = receiving.start(frozen_clock_config(receiving, clock));
    ASSERT_TRUE(started) << started.error().full();
    receiver.emplace(*started);
    fs::create_directories(downloads());
    vm::store::Config stored;
    stored.deviceId = sender_id;
    stored.peers = {paired_peer(receiver_id, "Receiver", pair_key_fill)};
    sending.write_config(stored);
    auto prepared = sending.prepare(frozen_clock_config(sending, clock));
    ASSERT_TRUE(prepared) << prepared.error().full();
    sender.emplace(*prepared);
  }

  fs::path downloads() const { return receiving.folder.path() / "downloads"; }
  asio::ip::tcp::endpoint endpoint() const { return {asio::ip::address_v4::loopback(), (*receiver)->port}; }

  // Sends a file of `size` bytes whose every chunk differs and checks that the one received has the same
  // digest; what both sides allocated while it went, the receiver's handling of the finished file included.
  std::optional<Allocated> allocations_sending(std::uint64_t size) {
    const fs::path source = sending.folder.path() / ("payload-" + std::to_string(size) + ".bin");
    const std::string content = pattern_bytes(size, static_cast<unsigned>(size % 251));
    write_file_bytes(source, content);
    vm::store::HistoryEntry entry;
    entry.id = "entry-" + std::to_string(size);
    entry.kind = vm::store::ClipKind::File;
    entry.name = source.filename().string();
    entry.path = source.string();
    auto target = receiver_target(endpoint(), pair_key_fill);
    target.peer = paired_peer(receiver_id, "Receiver", pair_key_fill);

    std::optional<AllocationCounter> counter(std::in_place);
    const auto sent = sending.runtime.block_on(
        vm::engine::net::send_entry_to_peer(*sender, target, std::move(entry), false));
    const bool settled = receiving.runtime.settle();
    const Allocated made{counter->allocations(), counter->large_allocations()};
    counter.reset();
    EXPECT_TRUE(sent) << sent.error().full();
    EXPECT_TRUE(settled);
    const fs::path received = downloads() / source.filename();
    EXPECT_EQ(vm::util::sha256_hex_parts({read_file_bytes(received)}), vm::util::sha256_hex_parts({content}))
        << size;
    fs::remove(received);
    if (!sent || !settled) return std::nullopt;
    return made;
  }

  FrozenClock clock;
  EngineHarness receiving;
  EngineHarness sending;
  std::optional<vm::engine::Engine> receiver;
  std::optional<vm::engine::Engine> sender;
};

// A chunk is 256 KiB: a buffer made per chunk on either side (the frame sealed, the body read) would make
// two such blocks per chunk. Circulating, the buffers are made as the pipeline first fills (a sealed queue
// of 4 and a plaintext queue of 8, the writer's mebibyte, one in each hand, the connections' own buffers)
// and not again, whatever the file's size. Nor do the chunk loops make records of their own per chunk: no
// race against the clock per chunk, no executor copied to the heap, no string built for the check of a
// cancelled transfer; a parked wait and asio's frames and records come from the threads' caches, and the
// vectors of a gathered write sit on the stack. The wake-up that a file's reader or writer gives the task
// from a thread of the blocking pool carries its record in the parked wait's own room, since that thread
// would take it from its cache and never get it back. Left are the cache misses of a task moving between
// the pool's threads.
TEST_F(TransferMemoryTest, BlocksMadeGrowByAFewPerChunkAtMostWhateverTheFileSize) {
  ASSERT_TRUE(allocations_sending(mebibyte));  // threads, pools and caches of both runtimes come up
  const auto small = allocations_sending(4 * mebibyte);
  const auto large = allocations_sending(32 * mebibyte + 12'345);
  ASSERT_TRUE(small && large);
  EXPECT_LE(small->large, 48u) << "16 chunks";
  EXPECT_LE(large->large, 48u) << "129 chunks";
  const auto more = static_cast<std::int64_t>(large->blocks) - static_cast<std::int64_t>(small->blocks);
  EXPECT_LE(more, 28 * max_blocks_per_mebibyte)
      << small->blocks << " blocks for 4 MiB, " << large->blocks << " for 32 MiB";
}

}  // namespace
