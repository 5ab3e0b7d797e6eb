/*
 * Runs two complete engines in two linked network namespaces and checks that each source,
 * broadcast beacons or multicast DNS, is enough for one to find the other. Each engine is started
 * inside its namespace with one source switched on, and the test then polls the engine's state
 * until a device row appears or changes. The sources work in real time here, so the waits have
 * generous limits instead of a manual clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "discovery/discovery_service.hpp"
#include "engine/engine_state.hpp"
#include "engine/identity.hpp"
#include "engine/ui/settings_ops.hpp"
#include "network_namespaces.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::NamespacePair;
using vm::engine::DeviceState;
using vm::engine::Engine;

// One engine as the program runs it: listening on every interface, with the real discovery sources, inside
// a namespace of its own.
struct NamespacedEngine {
  // Declared before the engine so that it is destroyed after it.
  std::unique_ptr<EngineHarness> harness;
  std::optional<Engine> engine;
  std::string id;
};

NamespacedEngine start_engine(NamespacePair& pair, const std::string& name_space, bool beacons, bool mdns) {
  // A socket belongs to the network namespace it was opened in, so the engine has to be started in
  // here. The test can work with it from outside afterwards.
  return pair.run_in(name_space, [&] {
    NamespacedEngine started;
    started.harness = std::make_unique<EngineHarness>();
    auto config = started.harness->config();
    // Listening on loopback alone would keep the engine out of reach of the other namespace.
    config.listenAddress = asio::ip::address_v4::any();
    config.beaconEnabled = beacons;
    config.mdnsEnabled = mdns;
    config.discovery = std::make_shared<vm::discovery::SystemDiscovery>();
    auto engine = started.harness->start(config);
    EXPECT_TRUE(engine) << engine.error().full();
    // A failed start leaves the engine and the id empty, which is why callers check both engines
    // before they use either.
    if (engine) {
      started.id = vm::engine::local_identity(*engine).id;
      started.engine = std::move(engine).value();
    }
    return started;
  });
}

// The device row for `id` once `ready` holds for it; the limit only keeps a broken test from hanging.
std::optional<DeviceState> wait_for_row(const Engine& engine, const std::string& id,
                                        const std::function<bool(const DeviceState&)>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Hands out a copy of the row, so the caller can examine it after the access to the state has
    // ended. A row that exists but isn't ready counts as absent and is looked up again 20 ms
    // later.
    auto row = engine.with_state([&](const vm::engine::EngineState& state) -> std::optional<DeviceState> {
      const auto found = state.devices.find(id);
      if (found == state.devices.end() || !ready(found->second)) return std::nullopt;
      return found->second;
    });
    if (row) return row;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

using EngineDiscoveryNamespaces = velmoranth_test::NamespaceTest;

TEST_F(EngineDiscoveryNamespaces, TwoEnginesFindEachOtherByBroadcastBeacons) {
  // With multicast DNS off in both engines, a row can only come from a beacon.
  auto first = start_engine(*pair, pair->first, true, false);
  auto second = start_engine(*pair, pair->second, true, false);
  ASSERT_TRUE(first.engine && second.engine);

  const auto any = [](const DeviceState&) { return true; };
  auto seen_by_first = wait_for_row(*first.engine, second.id, any);
  ASSERT_TRUE(seen_by_first) << "the first engine never heard the second";
  EXPECT_EQ(seen_by_first->address, asio::ip::make_address(NamespacePair::second_address));
  EXPECT_EQ(seen_by_first->port, (*second.engine)->port);
  EXPECT_EQ(seen_by_first->platform, "windows");
  auto seen_by_second = wait_for_row(*second.engine, first.id, any);
  ASSERT_TRUE(seen_by_second) << "the second engine never heard the first";
  EXPECT_EQ(seen_by_second->address, asio::ip::make_address(NamespacePair::first_address));
}

TEST_F(EngineDiscoveryNamespaces, AMulticastDnsSightingFollowsTheOtherEnginesRename) {
  auto first = start_engine(*pair, pair->first, false, true);
  auto second = start_engine(*pair, pair->second, false, true);
  ASSERT_TRUE(first.engine && second.engine);

  auto seen = wait_for_row(*second.engine, first.id, [](const DeviceState&) { return true; });
  ASSERT_TRUE(seen) << "the second engine never resolved the first";
  EXPECT_EQ(seen->name, "Desktop");
  EXPECT_EQ(seen->address, asio::ip::make_address(NamespacePair::first_address));
  EXPECT_EQ(seen->port, (*first.engine)->port);

  // Changes one field in a copy of the current settings and hands the whole set back, so the
  // others keep their values.
  auto settings =
      first.engine->with_state([](const vm::engine::EngineState& state) { return state.config.settings; });
  settings.deviceName = "Study";
  ASSERT_TRUE(vm::engine::update_settings(*first.engine, settings));
  // The row is already there under the old name, so waiting for just any row would succeed at once
  // and prove nothing.
  EXPECT_TRUE(wait_for_row(*second.engine, first.id, [](const DeviceState& row) {
    return row.name == "Study";
  })) << "the rename never reached the other engine";
}

}  // namespace
