/*
 * Feeds sightings straight into the channel of the discovery pump and checks which device rows the
 * engine's state then holds. No network is involved: the tests hold the sending ends that the
 * beacon and multicast DNS sources would have, and the pump runs as a task on the harness's
 * runtime. After sending, a test settles the runtime, which lets the pump work through the queue
 * before the state is read.
 */
#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/devices/discovery_pump.hpp"
#include "engine/engine_state.hpp"
#include "engine/identity.hpp"
#include "support/engine_harness.hpp"
#include "support/oversized_announcement.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using vm::engine::DiscoveredPeer;
using vm::engine::EngineState;

// Has to be UUID text, because the pump drops a sighting with any other kind of id.
constexpr const char* kPhoneId = "5d1f0c3e-8a2b-4c6d-9e0f-112233445566";

// An engine with its pump already running. If preparing fails, the engine stays empty and no pump
// starts, so a test checks the engine before it sends. The harness is declared first and so
// outlives the engine and the sender.
struct Pump {
  Pump() {
    auto prepared = harness.prepare();
    if (!prepared) return;
    engine.emplace(*prepared);
    auto [sender, pumped] =
        vm::runtime::make_bounded_channel<DiscoveredPeer>(vm::engine::discovery_channel_capacity);
    sightings.emplace(std::move(sender));
    harness.runtime.spawn(vm::engine::discovery_pump_loop(*engine, std::move(pumped)));
  }

  velmoranth_test::EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
  std::optional<vm::engine::DiscoverySender> sightings;
};

// Both sources report one device in turn, the pump applies them in order, and it ends as soon as neither
// source holds a sender any more, as when both were off or failed to start.
TEST(DiscoveryPump, AppliesTheSourcesSightingsInOrderAndEndsWithTheLastSender) {
  velmoranth_test::EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  auto [beacons, pumped] =
      vm::runtime::make_bounded_channel<DiscoveredPeer>(vm::engine::discovery_channel_capacity);
  // A copy of the sender, so the channel now has two and closes only when both are gone.
  std::optional<vm::engine::DiscoverySender> multicast(beacons);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The lambda is mutable because the receiver it captured is moved on into the pump. The flag is
  // shared because the test reads it while the task may still be running, and it is set only once
  // the loop has returned.
  harness.runtime.spawn(
      [engine = *engine, pumped = std::move(pumped), ended]() mutable -> asio::awaitable<void> {
        co_await vm::engine::discovery_pump_loop(engine, std::move(pumped));
        ended->store(true);
      });

  const auto first_address = asio::ip::make_address("10.231.26.2");
  const auto second_address = asio::ip::make_address("10.231.26.3");
  ASSERT_EQ(beacons.try_send({kPhoneId, "Phone", "android", "Android 14", 42901, first_address}),
            vm::runtime::TrySend::Sent);
  ASSERT_EQ(multicast->try_send({kPhoneId, "Phone", "android", std::nullopt, 43000, second_address}),
            vm::runtime::TrySend::Sent);
  // Carries the engine's own id, which must not become a device row; the size of 1 checked below
  // proves it.
  ASSERT_EQ(multicast->try_send(
                {vm::engine::local_identity(*engine).id, "Me", "windows", std::nullopt, 1, first_address}),
            vm::runtime::TrySend::Sent);
  ASSERT_TRUE(harness.runtime.settle());
  engine->with_state([&](const EngineState& state) {
    ASSERT_EQ(state.devices.size(), 1u);
    const auto& row = state.devices.at(kPhoneId);
    // The later sighting wins for address and port: 42901 from the beacon gives way to 43000.
    EXPECT_EQ(row.address, second_address);
    EXPECT_EQ(row.port, 43000);
    EXPECT_EQ(row.os, "Android 14") << "a sighting without a label keeps the known one";
  });

  multicast.reset();
  ASSERT_TRUE(harness.runtime.settle());
  // One sender is left, so the pump must still be waiting.
  EXPECT_FALSE(ended->load());
  { auto gone = std::move(beacons); }
  // A structured binding can't be reset like the optional, so the last sender was moved into an
  // object that died at once. That closes the channel.
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_TRUE(ended->load());
}

// Beacons and multicast DNS answers are anyone's to send: what they bring is kept within bounds, and one
// whose id is no UUID text is dropped.
TEST(DiscoveryPump, KeepsASightingCutToItsBoundsAndDropsOneWithoutAUuidId) {
  Pump pump;
  ASSERT_TRUE(pump.engine);
  const velmoranth_test::OversizedAnnouncement sent;
  const auto address = asio::ip::make_address("10.231.26.2");
  // The id is good and the texts are too long, so this one is kept, but cut.
  ASSERT_EQ(pump.sightings->try_send({kPhoneId, sent.name, sent.platform, sent.os, 42901, address}),
            vm::runtime::TrySend::Sent);
  for (const std::string& id : velmoranth_test::ids_not_uuid) {
    ASSERT_EQ(pump.sightings->try_send({id, "Phone", "android", std::nullopt, 42901, address}),
              vm::runtime::TrySend::Sent);
    // Settling after each send keeps the queue short, since try_send does not wait for room.
    ASSERT_TRUE(pump.harness.runtime.settle());
  }
  ASSERT_TRUE(pump.harness.runtime.settle());
  const velmoranth_test::KeptAnnouncement kept;
  pump.engine->with_state([&](const EngineState& state) {
    // Still one row, so none of the bad ids got in.
    ASSERT_EQ(state.devices.size(), 1u);
    const auto& row = state.devices.at(kPhoneId);
    EXPECT_TRUE(velmoranth_test::is_kept(row.name, kept.name));
    EXPECT_TRUE(velmoranth_test::is_kept(row.platform, kept.platform));
    EXPECT_TRUE(velmoranth_test::is_kept(row.os, kept.os));
  });
}

}  // namespace
