/*
 * Runs one history sync from a prepared engine over a loopback TCP connection, then checks what
 * reached the peer and what the engine recorded. The test first fills the history and marks the
 * peer's row as just seen and able to take history. One scheduler pass then makes the engine dial
 * the raw listener. The test reads two frames, opens the second with the pair's key and
 * acknowledges it. Once the runtime has settled, it compares the timestamps and the peer's sync
 * mark.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/sending/send_scheduler.hpp"
#include "engine_net/raw_peer.hpp"
#include "protocol/secure.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using vm::engine::EngineState;

constexpr const char* kNewPeerId = "0f6e3c2a-1b2c-4d5e-8f90-a1b2c3d4e5f6";

// A device paired a moment ago, played on a raw socket, gets this device's texts in one sealed history
// message; one text that fits no message stays behind and takes none of the others with it.
TEST(HistorySyncOverLoopback, ANewPeerGetsEveryTextButOneThatFitsNoMessage) {
  velmoranth_test::EngineHarness harness;
  velmoranth_test::RawListener listener;
  vm::store::Config stored;
  stored.deviceId = "self";
  auto peer = velmoranth_test::paired_peer(kNewPeerId);
  peer.lastIp = "127.0.0.1";
  peer.lastPort = listener.endpoint().port();
  stored.peers = {peer};
  harness.write_config(stored);
  auto config = harness.config();
  config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
  auto engine = harness.prepare(std::move(config));
  ASSERT_TRUE(engine) << engine.error().full();
  engine->with_state([&](EngineState& state) {
    // Counting down puts the newest entry first, and the received items are expected in this same
    // order.
    for (std::int64_t ts = 188; ts >= 1; --ts) {
      vm::store::HistoryEntry entry;
      entry.id = "e" + std::to_string(ts);
      // The text alone is 8 bytes short of the limit, so the JSON around it takes the message
      // over.
      entry.text = ts == 187 ? std::string(vm::engine::max_sealed_plaintext - 8, 'x') : "text " + entry.id;
      entry.ts = ts;
      state.history.push_back(entry);
    }
    auto& row = state.devices.at(kNewPeerId);
    row.lastSeen = harness.clock.now();
    row.caps = {"history"};
  });

  vm::engine::run_scheduler_pass(*engine);
  auto conn = listener.accept();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->read_frame());
  const auto sealed = conn->read_frame();
  ASSERT_TRUE(sealed);
  // This must be the key that paired_peer gave the stored peer, or open_frame fails.
  const auto cipher = vm::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, 7));
  ASSERT_TRUE(cipher);
  const auto opened =
      vm::crypto::open_frame(**cipher, "self", vm::util::ByteBuffer(sealed->begin(), sealed->end()));
  ASSERT_TRUE(opened) << opened.error().full();
  const auto plaintext = opened->plaintext();
  const auto message = vm::protocol::decode_secure_msg(
      std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
  ASSERT_TRUE(message) << message.error().full();
  conn->send_frame(R"({"type":"ack"})");
  ASSERT_TRUE(harness.runtime.settle());

  const auto& items = std::get<vm::protocol::SecureMsg::History>(message->message).items;
  std::vector<std::int64_t> times;
  for (const auto& item : items) times.push_back(item.ts);
  std::vector<std::int64_t> all_but_the_large_one;
  for (std::int64_t ts = 188; ts >= 1; --ts) {
    if (ts != 187) all_but_the_large_one.push_back(ts);
  }
  EXPECT_EQ(times, all_but_the_large_one);
  // The mark reaches 188, the newest timestamp, and so passes the entry at 187 that was left out.
  engine->with_state(
      [](const EngineState& state) { EXPECT_EQ(state.config.peers.at(0).historySyncedMs, 188); });
}

}  // namespace
