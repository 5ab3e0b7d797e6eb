/*
 * Checks on loopback that a text too large for one frame is stopped before it is sent, whether it
 * goes through a single secure request, a direct send or a flush of the outbox. The fixture pairs
 * the engine with a receiver that the test plays on a raw listener. The tests set up history and
 * outbox, run the engine's coroutines on the harness's runtime and read the outcome back from the
 * state. On each connection the receiver reads one frame before the sealed one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/net/secure_request.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine/sending/outbox_flush.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "protocol/secure.hpp"
#include "store/history.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using namespace velmoranth_test;
using vm::engine::EngineState;

constexpr const char* kReceiverId = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";

// Fills the text with a letter that JSON does not escape, so the encoded text is as long as
// `size`.
vm::store::HistoryEntry text_entry(std::string id, std::size_t size) {
  vm::store::HistoryEntry entry;
  entry.id = std::move(id);
  entry.text = std::string(size, 'a');
  return entry;
}

// An engine with the real network layer, not started, paired with kReceiverId, which is online at the test's
// listener; its history holds `entries`.
class OversizedSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::store::Config stored;
    // The engine's own id here, which answer_one also passes to open_frame as the sender's id; the
    // two must agree for a frame to open.
    stored.deviceId = receiver_id;
    stored.peers = {paired_peer(kReceiverId, "Laptop", pair_key_fill)};
    harness.write_config(stored);
    auto config = harness.config();
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    auto prepared = harness.prepare(std::move(config));
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
    // The flush is handed just the device's id, so the address it dials has to come from this row.
    vm::engine::upsert_device(*engine,
                              {kReceiverId, "Laptop", "macos", std::nullopt, listener.endpoint().port()},
                              listener.endpoint().address(), vm::engine::SightingSource::Confirmed);
  }

  void keep(std::vector<vm::store::HistoryEntry> entries) {
    engine->with_state([&](EngineState& state) { state.history = std::move(entries); });
  }
  vm::engine::PeerTarget target() const { return receiver_target(listener.endpoint(), pair_key_fill); }
  vm::engine::DeviceState row() const {
    return engine->with_state([](const EngineState& state) { return state.devices.at(kReceiverId); });
  }
  std::vector<std::string> queued() const {
    return engine->with_state([](const EngineState& state) {
      std::vector<std::string> ids;
      // A missing queue and an empty one both read as no ids, so the tests do not depend on which
      // of them the engine leaves behind.
      if (const auto queue = state.outbox.find(kReceiverId); queue != state.outbox.end()) {
        for (const auto& item : queue->second) ids.push_back(item.entryId);
      }
      return ids;
    });
  }
  // Takes one connection's text clip and acknowledges it; its text size.
  std::optional<std::size_t> answer_one() {
    auto conn = listener.accept();
    if (!conn || !conn->read_frame()) return std::nullopt;
    const auto sealed = conn->read_frame();
    if (!sealed) return std::nullopt;
    auto opened = vm::crypto::open_frame(*pair_cipher(), receiver_id,
                                         vm::util::ByteBuffer(sealed->begin(), sealed->end()));
    if (!opened) return std::nullopt;
    auto message =
        vm::protocol::decode_secure_msg(std::string(opened->plaintext().begin(), opened->plaintext().end()));
    if (!message) return std::nullopt;
    // Sent after the message has been opened and decoded; on an earlier failure the connection
    // closes without an ack.
    conn->send_frame(ack_reply);
    return std::get<vm::protocol::ClipMeta>(message->message).text->size();
  }

  EngineHarness harness;
  RawListener listener;
  std::optional<vm::engine::Engine> engine;
};

// The sealed frame of the largest message is exactly the frame limit; one byte more is refused here, before
// any connection, with a text for the user and without the transport mark.
TEST_F(OversizedSendTest, AMessagePastTheFrameLimitIsRefusedBeforeConnecting) {
  vm::protocol::ClipMeta clip;
  clip.id = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
  clip.text = "";
  clip.origin = receiver_id;
  // Encoding the clip with an empty text measures everything around the text, and the rest of the
  // limit is left for the text itself. If the surroundings took 200 bytes, the text could have
  // max_sealed_plaintext - 200.
  const std::size_t fitting = vm::engine::max_sealed_plaintext -
                              vm::protocol::encode_secure_msg(vm::protocol::SecureMsg{clip}).size();
  for (const std::size_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    clip.text = std::string(fitting + extra, 'a');
    // The task reads both by reference while it runs.
    const vm::engine::PeerTarget peer = target();
    const vm::protocol::SecureMsg message{clip};
    TaskResult<vm::util::Result<vm::engine::net::FramedConn>> sent(
        harness.runtime,
        vm::engine::net::send_secure_msg(harness.clock, 4s, 20s, receiver_id, peer, message));
    if (extra == 0) {
      auto conn = listener.accept();
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->read_frame());
      const auto sealed = conn->read_frame();
      ASSERT_TRUE(sealed);
      // Equality, not just staying within the limit, shows that the plaintext limit leaves exactly
      // the room that sealing adds.
      EXPECT_EQ(sealed->size(), vm::protocol::max_frame_body);
      // No ack has been sent: the task ends once the message is out and hands back the connection.
      ASSERT_TRUE(eventually([&] { return sent.done(); }));
      EXPECT_TRUE(sent.take());
      continue;
    }
    ASSERT_TRUE(eventually([&] { return sent.done(); }));
    const auto refused = sent.take();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().outer(), "항목이 너무 커서 보낼 수 없습니다");
    EXPECT_EQ(refused.error().kind(), vm::util::ErrorKind::TooLarge);
    EXPECT_FALSE(refused.error().is_transport());
    // The task has already ended, so a connection it had made would be waiting here and no wait
    // time is needed.
    EXPECT_FALSE(listener.accept(0ms)) << "no connection was made";
  }
}

// A text too large to send is not queued behind the later ones, and the device stays online.
TEST_F(OversizedSendTest, ATooLargeEntryIsNeitherQueuedNorLeftToStopTheQueue) {
  // 17,000,000 bytes is 222,784 more than the 16 MiB (16,777,216 bytes) that a frame body may
  // hold.
  keep({text_entry("big", 17'000'000), text_entry("small", 10)});
  TaskResult<bool> direct(harness.runtime,
                          [](vm::engine::Engine engine, vm::store::HistoryEntry entry,
                             vm::engine::PeerTarget target) -> asio::awaitable<bool> {
                            // The engine, entry and target are parameters because the coroutine's
                            // frame keeps those. Captures would be gone with the temporary lambda
                            // once the full expression ends.
                            co_await vm::engine::send_entry_task(engine, std::move(entry), std::move(target));
                            co_return true;
                          }(*engine, text_entry("big", 17'000'000), target()));
  ASSERT_TRUE(eventually([&] { return direct.done(); }));
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(vm::engine::is_online(row(), harness.clock.now()));
  EXPECT_EQ(row().lastError, "항목이 너무 커서 보낼 수 없습니다");
  EXPECT_FALSE(listener.accept(0ms));

  // Queued by a version without this rule, or on a device that refused it: the flush drops it and goes on.
  engine->with_state([](EngineState& state) { state.outbox[kReceiverId] = {{"big", 0}, {"small", 0}}; });
  // The items repeat what was just put in the outbox. They name entries by id, and the texts come
  // from the history that keep filled.
  TaskResult<bool> flush(
      harness.runtime,
      [](vm::engine::Engine engine, std::vector<vm::store::OutItem> items) -> asio::awaitable<bool> {
        co_await vm::engine::outbox_flush_task(engine, kReceiverId, std::move(items));
        co_return true;
      }(*engine, {{"big", 0}, {"small", 0}}));
  // The first connection already carries the 10-byte text, so the large entry ahead of it was
  // passed over without being sent.
  EXPECT_EQ(answer_one(), 10u);
  ASSERT_TRUE(eventually([&] { return flush.done(); }));
  // The small entry left the queue through its ack, the large one by being dropped.
  EXPECT_TRUE(queued().empty());
}

}  // namespace
