#pragma once

// Engines for tests that play the other device over a socket or with a second engine: one started whole on
// a manual clock with the real network layer, its listener on 127.0.0.1, and one only prepared.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine/engine.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/raw_peer.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"
#include "support/hang_limit.hpp"

namespace velmoranth_test {

class ServedEngine {
 public:
  // Starts from `stored` as "config.json" when given, in the folders under `root` when given (see
  // EngineHarness). Failures show as an empty engine.
  explicit ServedEngine(std::optional<velmoranth_core::store::Config> stored = std::nullopt,
                        std::optional<std::filesystem::path> root = std::nullopt)
      : harness(std::move(root)) {
    if (stored) harness.write_config(*stored);
    auto config = harness.config();
    config.network = std::make_shared<velmoranth_core::engine::net::TcpPeerNetwork>();
    auto started = harness.start(std::move(config));
    if (started) engine.emplace(std::move(started).value());
  }

  asio::ip::tcp::endpoint endpoint() const { return {asio::ip::address_v4::loopback(), (*engine)->port}; }

  EngineHarness harness;
  std::optional<velmoranth_core::engine::Engine> engine;
};

// A test with an engine prepared but not started (nothing of it runs on its own) and a listener on
// 127.0.0.1 where the test plays the other device.
class PreparedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
  }

  std::string own_id() const {
    return engine->with_state(
        [](const velmoranth_core::engine::EngineState& state) { return state.config.deviceId; });
  }

  EngineHarness harness;
  std::optional<velmoranth_core::engine::Engine> engine;
  RawListener listener;
};

// Waits in real time for something another runtime or the kernel brings about; the limit only keeps a
// broken test from hanging.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = hang_limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velmoranth_test
