/*
 * Tests connecting by typed address and unpairing over real loopback TCP. The first two tests let
 * two complete engines talk to each other, each on its own runtime. The UnpairOnTheWire tests
 * replace one side by a raw listener, so they can read the frames one by one, open the sealed one
 * and withhold the reply. Engines learn each other's address either by connecting first or from
 * the last address in the stored config.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/devices/connect_address.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/net/secure_request.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine/peer_target.hpp"
#include "engine/devices/unpair.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "platform/name_resolver.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::eventually;
using velmoranth_test::paired_peer;
using velmoranth_test::RawListener;
using velmoranth_test::ServedEngine;
using velmoranth_test::TaskResult;

const std::string id_a = "0a0a0a0a-1111-4111-8111-aaaaaaaaaaaa";
const std::string id_b = "0b0b0b0b-2222-4222-8222-bbbbbbbbbbbb";

vm::store::Config config_of(const std::string& own, std::vector<vm::store::PairedPeer> peers = {}) {
  vm::store::Config stored;
  stored.deviceId = own;
  stored.peers = std::move(peers);
  return stored;
}

// Returns a copy of the row, so the caller can inspect it after with_state has ended; an unknown
// id gives nullopt.
std::optional<vm::engine::DeviceState> row(const vm::engine::Engine& engine, const std::string& id) {
  return engine.with_state([&](const vm::engine::EngineState& state) -> std::optional<vm::engine::DeviceState> {
    const auto found = state.devices.find(id);
    if (found == state.devices.end()) return std::nullopt;
    return found->second;
  });
}

bool paired(const vm::engine::Engine& engine, const std::string& id) {
  return engine.with_state([&](const vm::engine::EngineState& state) { return vm::engine::is_paired(state, id); });
}

// Blocks the test thread on the runtime of the connecting engine, while the other engine answers
// from its own.
vm::util::Result<vm::protocol::DeviceIdentity> connect(ServedEngine& from, const std::string& typed) {
  auto resolver = std::make_shared<vm::platform::SystemNameResolver>();
  return from.harness.runtime.block_on(vm::engine::connect_address(*from.engine, resolver, typed));
}

TEST(ConnectAddressLoopback, RecordsTheOtherEngineAndFailsFastOnAClosedPort) {
  ServedEngine a(config_of(id_a));
  ServedEngine b(config_of(id_b));
  ASSERT_TRUE(a.engine && b.engine);
  const auto port_b = (*b.engine)->port;

  const auto reached = connect(a, "127.0.0.1:" + std::to_string(port_b));
  ASSERT_TRUE(reached) << reached.error().full();
  EXPECT_EQ(reached->id, id_b);
  EXPECT_EQ(reached->port, port_b);
  const auto device = row(*a.engine, id_b);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->manual);
  EXPECT_EQ(device->address, asio::ip::make_address("127.0.0.1"));
  EXPECT_EQ(device->caps, (std::vector<std::string>{"resume", "history"}));

  // "localhost" comes from the hosts file: the system resolver, and nothing leaves the machine.
  const auto by_name = connect(a, "localhost:" + std::to_string(port_b));
  ASSERT_TRUE(by_name) << by_name.error().full();
  EXPECT_EQ(by_name->id, id_b);

  const auto closed = velmoranth_test::closed_port();
  const auto refused = connect(a, "127.0.0.1:" + std::to_string(closed.port()));
  ASSERT_FALSE(refused);
  // The expected text is taken from the system's error category, because its wording belongs to
  // the platform and is not fixed here.
  EXPECT_EQ(refused.error().outer(), std::system_error(ECONNREFUSED, std::system_category()).code().message());
}

TEST(UnpairLoopback, ThePeerForgetsThisDeviceAndItsNextRequestHearsItIsNotPaired) {
  ServedEngine a(config_of(id_a, {paired_peer(id_b, "B")}));
  ServedEngine b(config_of(id_b, {paired_peer(id_a, "A")}));
  ASSERT_TRUE(a.engine && b.engine);
  // Both directions are needed: A must know where to send the unpair message, and B must have an
  // address for its later request to A.
  ASSERT_TRUE(connect(a, "127.0.0.1:" + std::to_string((*b.engine)->port)));
  ASSERT_TRUE(connect(b, "127.0.0.1:" + std::to_string((*a.engine)->port)));
  // Taken while B still has A paired, because the unpair below removes that pairing and the
  // request at the end needs the target.
  const auto b_to_a = vm::engine::peer_target(*b.engine, id_a);
  ASSERT_TRUE(b_to_a);

  a.harness.runtime.block_on(vm::engine::unpair_device(*a.engine, id_b));
  EXPECT_FALSE(paired(*a.engine, id_b));
  // B handles the message on its own runtime, so its state may change a little after A's call has
  // returned.
  EXPECT_TRUE(eventually([&] { return !paired(*b.engine, id_a); }));

  const vm::protocol::SecureMsg pin{vm::protocol::SecureMsg::Pin{.hash = "ab", .text = std::nullopt, .pinned = true}};
  // B uses the target it kept, but A has already forgotten B. The request therefore comes back as
  // an error that tells B it is no longer paired.
  const auto answer = b.harness.runtime.block_on(vm::engine::net::secure_request(*b.engine, *b_to_a, pin));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().outer(), "상대 기기에서 페어링이 해제되었습니다");
}

class UnpairOnTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 9 fills the pairing key: the test below opens the sealed frame with 32 bytes of value 9.
    auto peer = paired_peer(id_b, "B", 9);
    peer.lastIp = "127.0.0.1";
    // The listener's actual port goes into the stored config, so it must be listening before the
    // engine is prepared.
    peer.lastPort = listener.endpoint().port();
    harness.write_config(config_of(id_a, {peer}));
    auto config = harness.config();
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    auto prepared = harness.prepare(std::move(config));
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(std::move(prepared).value());
  }

  RawListener listener;
  velmoranth_test::EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
};

TEST_F(UnpairOnTheWire, OneClearSecureFrameThenOneSealedUnpairForThisSender) {
  // Runs as a task because the test thread has to play the peer meanwhile. The engine is passed as
  // a parameter, not captured: parameters live in the coroutine frame, while the lambda object is
  // gone after this statement.
  TaskResult<bool> unpair(harness.runtime, [](vm::engine::Engine engine) -> asio::awaitable<bool> {
    co_await vm::engine::unpair_device(engine, id_b);
    co_return true;
  }(*engine));
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->read_frame(), R"({"type":"secure","from":")" + id_a + R"("})");
  const auto sealed = peer->read_frame();
  ASSERT_TRUE(sealed);
  const auto cipher = vm::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, 9));
  ASSERT_TRUE(cipher);
  // Opening succeeds only with the shared key and the sender id that the clear frame named, here
  // id_a.
  const auto opened =
      vm::crypto::open_frame(**cipher, id_a, vm::util::ByteBuffer(sealed->begin(), sealed->end()));
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(std::string(opened->plaintext().begin(), opened->plaintext().end()), R"({"type":"unpair"})");
  // Checked before the ack is sent, while the sender is waiting for its reply and has kept the
  // connection open.
  EXPECT_TRUE(peer->silent()) << "nothing after the two frames";
  peer->send_frame(R"({"type":"ack"})");
  EXPECT_TRUE(peer->closed_by_peer());
  EXPECT_TRUE(eventually([&] { return unpair.done(); }));
}

TEST_F(UnpairOnTheWire, TheReplyWaitIsTheUnpairReplyLimitNotTheRequestOne) {
  const auto& limits = (*engine)->config.limits.net;
  // If the two limits were equal, the end of the request could not show which of them was applied.
  ASSERT_LT(limits.unpairReply, limits.requestReply);
  const vm::protocol::SecureMsg message{vm::protocol::SecureMsg::Unpair{}};
  auto target = vm::engine::peer_target(*engine, id_b);
  ASSERT_TRUE(target);
  TaskResult<vm::util::Status> request(harness.runtime, vm::engine::net::secure_request(*engine, *target, message));
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  // Both frames are read before the clock moves, so the request has finished sending and only its
  // wait for the reply is timed.
  ASSERT_TRUE(peer->read_frame());
  ASSERT_TRUE(peer->read_frame());
  const auto ended = velmoranth_test::ends_at_limit(harness.clock, request, limits.unpairReply);
  ASSERT_TRUE(ended) << "ends at the unpair reply limit";
  EXPECT_EQ(ended->error().outer(), "응답 시간 초과");
}

}  // namespace
