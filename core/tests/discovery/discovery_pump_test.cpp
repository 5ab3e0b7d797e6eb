#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "engine/discovery_pump.hpp"
#include "engine/engine_state.hpp"
#include "engine/identity.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using vm::engine::DiscoveredPeer;
using vm::engine::EngineState;

// Both sources report one device in turn, the pump applies them in order, and it ends as soon as neither
// source holds a sender any more, as when both were off or failed to start.
TEST(DiscoveryPump, AppliesTheSourcesSightingsInOrderAndEndsWithTheLastSender) {
  velmoranth_test::EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  auto [beacons, pumped] =
      vm::runtime::make_bounded_channel<DiscoveredPeer>(vm::engine::discovery_channel_capacity);
  std::optional<vm::engine::DiscoverySender> multicast(beacons);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  harness.runtime.spawn(
      [engine = *engine, pumped = std::move(pumped), ended]() mutable -> asio::awaitable<void> {
        co_await vm::engine::discovery_pump_loop(engine, std::move(pumped));
        ended->store(true);
      });

  const auto first_address = asio::ip::make_address("10.231.26.2");
  const auto second_address = asio::ip::make_address("10.231.26.3");
  ASSERT_EQ(beacons.try_send({"phone", "Phone", "android", "Android 14", 42901, first_address}),
            vm::runtime::TrySend::Sent);
  ASSERT_EQ(multicast->try_send({"phone", "Phone", "android", std::nullopt, 43000, second_address}),
            vm::runtime::TrySend::Sent);
  ASSERT_EQ(multicast->try_send(
                {vm::engine::local_identity(*engine).id, "Me", "windows", std::nullopt, 1, first_address}),
            vm::runtime::TrySend::Sent);
  ASSERT_TRUE(harness.runtime.settle());
  engine->with_state([&](const EngineState& state) {
    ASSERT_EQ(state.devices.size(), 1u);
    const auto& row = state.devices.at("phone");
    EXPECT_EQ(row.address, second_address);
    EXPECT_EQ(row.port, 43000);
    EXPECT_EQ(row.os, "Android 14") << "a sighting without a label keeps the known one";
  });

  multicast.reset();
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_FALSE(ended->load());
  { auto gone = std::move(beacons); }
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_TRUE(ended->load());
}

}  // namespace
