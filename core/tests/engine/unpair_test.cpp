/*
 * Runs unpair_device against a network that records requests and a clock the test moves by hand.
 * SetUp stores two paired peers, one with a last address and one without, and prepares the engine
 * from that config. The tests then compare the pairing state with the requests the network saw,
 * for a peer that cannot be reached, one that answers and one that stays silent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "engine/devices/device_table.hpp"
#include "engine/devices/unpair.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;

class Unpair : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::store::Config stored;
    stored.deviceId = "self";
    auto reachable = paired_peer("peer-1", "Laptop");
    reachable.lastIp = "192.168.0.20";
    reachable.lastPort = 42901;
    stored.peers = {reachable, paired_peer("no-address", "Tablet")};
    harness.write_config(stored);
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(std::move(prepared).value());
  }

  void unpair(std::string id) { harness.runtime.block_on(vm::engine::unpair_device(*engine, std::move(id))); }

  bool paired(const std::string& id) const {
    return engine->with_state([&](const vm::engine::EngineState& state) { return vm::engine::is_paired(state, id); });
  }

  // Declared before the engine, so it is destroyed after it.
  EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
};

TEST_F(Unpair, APeerWithoutAddressIsForgottenWithoutARequest) {
  unpair("no-address");
  EXPECT_FALSE(paired("no-address"));
  EXPECT_TRUE(paired("peer-1"));
  EXPECT_TRUE(harness.network->requests().empty());
}

TEST_F(Unpair, AReachablePeerGetsExactlyOneUnpairMessageAndASecondCallSendsNothing) {
  // The answer is an error, which shows that forgetting the peer does not depend on the peer
  // agreeing.
  harness.network->request_answer = [](const auto&) {
    return vm::util::Status(vm::util::Error(vm::util::ErrorKind::Other, "상대 기기에서 페어링이 해제되었습니다"));
  };
  unpair("peer-1");
  EXPECT_FALSE(paired("peer-1")) << "forgotten whatever the peer answered";
  const auto requests = harness.network->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<vm::protocol::SecureMsg::Unpair>(requests[0].message.message));
  EXPECT_EQ(requests[0].target.peer.id, "peer-1");
  EXPECT_EQ(requests[0].target.addr, asio::ip::tcp::endpoint(asio::ip::make_address("192.168.0.20"), 42901));

  // The peer is no longer paired, so the count of requests stays at 1.
  unpair("peer-1");
  EXPECT_EQ(harness.network->requests().size(), 1u);
}

TEST_F(Unpair, APeerThatNeverAnswersIsAbandonedAtTheOverallLimit) {
  // Pins the limit that the two steps below add up to: 1999 ms + 1 ms = 2 s.
  ASSERT_EQ((*engine)->config.limits.net.unpairOverall, 2s);
  // Keeps the request unanswered, so that only the overall limit can end the call.
  harness.network->hold();
  std::atomic<bool> ended{false};
  harness.runtime.spawn([&]() -> asio::awaitable<void> {
    co_await vm::engine::unpair_device(*engine, "peer-1");
    ended = true;
  });
  ASSERT_TRUE(harness.clock.advance(1999ms));
  EXPECT_FALSE(ended);
  EXPECT_FALSE(paired("peer-1")) << "forgotten before the network is asked";
  ASSERT_TRUE(harness.clock.advance(1ms));
  EXPECT_TRUE(ended);
  harness.network->release();
}

}  // namespace
