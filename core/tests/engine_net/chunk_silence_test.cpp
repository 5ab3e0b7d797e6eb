#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine/receiving/partial_file.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "runtime/clock.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace velmoranth_test;

constexpr std::uint64_t kFileSize = 3 * chunk_bytes;
constexpr auto kChunkLimit = 300ms;

// The receiving engine on the system's clock with a short chunk limit. A manual clock cannot serve here: it
// moves only once the runtime is at rest, and a reception's file writer waits on the blocking pool for the
// next chunk the whole time, so the runtime never is. Only a lower bound on the wait is asserted, which a
// real clock keeps whatever the machine's speed.
class ChunkSilenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.write_config(receiver_config());
    auto config = harness.config();
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    config.clock = &vm::runtime::system_clock();
    config.limits.net.chunk = kChunkLimit;
    auto started = harness.start(std::move(config));
    ASSERT_TRUE(started) << started.error().full();
    engine.emplace(std::move(started).value());
    fs::create_directories(harness.folder.path() / "downloads");
  }

  asio::ip::tcp::endpoint endpoint() const { return {asio::ip::address_v4::loopback(), (*engine)->port}; }
  bool has_row() {
    return engine->with_state([](const vm::engine::EngineState& state) { return !state.transfers.empty(); });
  }
  bool history_empty() {
    return engine->with_state([](const vm::engine::EngineState& state) { return state.history.empty(); });
  }

  EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
};

TEST_F(ChunkSilenceTest, ASenderSilentMidFileEndsTheReceptionAtTheChunkLimit) {
  struct Case {
    const char* what;
    std::optional<std::string> key;
    bool partial_kept;
  };
  const Case cases[] = {
      {"without a resume key", std::nullopt, false},
      {"with a resume key", "entry-786432-1700000000000", true},
  };
  const std::string content = pattern_bytes(kFileSize);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clip_id = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c" + std::to_string(10 + round);
    const std::string name = "silent" + std::to_string(round++) + ".bin";
    const fs::path partial = c.key
                                 ? vm::engine::partial_file_path(*engine, sender_id, *c.key, kFileSize, false)
                                 : harness.folder.path() / "downloads" / (name + ".vmpart");
    auto client = raw_connect(endpoint());
    ASSERT_TRUE(client.send(clip_exchange(file_clip(clip_id, name, kFileSize, c.key))));
    if (c.key) {
      ASSERT_EQ(client.read_frame(), offset_reply(0));
    }
    // One chunk of three, then nothing: the wait for the second begins once the first has been read.
    const auto silent_from = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(chunk_frame(clip_id, 0, content.substr(0, chunk_bytes))));

    EXPECT_EQ(client.read_frame(), error_reply("internal", "응답 시간 초과"));
    EXPECT_GE(std::chrono::steady_clock::now() - silent_from, kChunkLimit) << "it gave up before the limit";
    EXPECT_TRUE(client.closed_by_peer());
    ASSERT_TRUE(harness.runtime.settle());
    EXPECT_FALSE(has_row());
    EXPECT_EQ(fs::exists(partial), c.partial_kept);
    if (c.partial_kept) {
      // What came stays for the next attempt to resume from.
      EXPECT_EQ(fs::file_size(partial), chunk_bytes);
    }
    EXPECT_FALSE(fs::exists(harness.folder.path() / "downloads" / name));
  }
  EXPECT_TRUE(history_empty());
}

}  // namespace
