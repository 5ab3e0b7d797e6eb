#pragma once

// A prepared engine (no task running) whose configuration names this device "self" and pairs the given
// peers, with the scripted network in place of the real one. Tasks the code under test starts run on the
// harness's runtime; settle() lets them finish what they can.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "store/config.hpp"
#include "store/history.hpp"
#include "store/outbox.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {

// A paired peer whose target can be built: a usable key and a last known address on this machine.
inline velmoranth_core::store::PairedPeer reachable_peer(std::string id, std::string name = "Laptop",
                                                         std::string platform = "windows") {
  auto peer = paired_peer(std::move(id), std::move(name));
  peer.platform = std::move(platform);
  peer.lastIp = "127.0.0.1";
  peer.lastPort = 42901;
  return peer;
}

inline velmoranth_core::store::HistoryEntry plain_entry(std::string id, std::int64_t ts = 1'000) {
  velmoranth_core::store::HistoryEntry entry;
  entry.id = id;
  entry.text = "text of " + id;
  entry.size = entry.text->size();
  entry.hash = "hash of " + id;
  entry.ts = ts;
  entry.sourceName = "Desktop";
  entry.sourcePlatform = "windows";
  return entry;
}

class SendFixture {
 public:
  using Duration = velmoranth_core::runtime::Clock::Duration;
  using EngineState = velmoranth_core::engine::EngineState;

  // `adjust` changes the start record before the engine is prepared.
  explicit SendFixture(std::vector<velmoranth_core::store::PairedPeer> peers,
                       std::vector<velmoranth_core::store::HistoryEntry> history = {},
                       const std::function<void(velmoranth_core::engine::EngineConfig&)>& adjust = {}) {
    velmoranth_core::store::Config stored;
    stored.deviceId = "self";
    stored.peers = std::move(peers);
    harness.write_config(stored);
    if (!history.empty()) {
      static_cast<void>(velmoranth_core::store::write_history_file(harness.data_dir(), history));
    }
    auto config = harness.config();
    if (adjust) adjust(config);
    auto prepared = harness.prepare(config);
    if (!prepared) ADD_FAILURE() << prepared.error().full();
    engine.emplace(std::move(prepared).value());
  }

  // Stamps the peer's device row as seen `ago` before now.
  void seen(const std::string& id, Duration ago) {
    const auto now = harness.clock.now();
    engine->with_state([&](EngineState& state) { state.devices.at(id).lastSeen = now - ago; });
  }
  void set_caps(const std::string& id, std::vector<std::string> caps) {
    engine->with_state([&](EngineState& state) { state.devices.at(id).caps = std::move(caps); });
  }
  void set_paused(bool paused) {
    engine->with_state([&](EngineState& state) { state.paused = paused; });
  }
  void set_queue(const std::string& id, std::vector<velmoranth_core::store::OutItem> items) {
    engine->with_state([&](EngineState& state) { state.outbox[id] = std::move(items); });
  }

  // The peer's queued entry ids in queue order; nothing when the peer has no list in the map.
  std::optional<std::vector<std::string>> queued(const std::string& id) const {
    return engine->with_state([&](const EngineState& state) -> std::optional<std::vector<std::string>> {
      const auto queue = state.outbox.find(id);
      if (queue == state.outbox.end()) return std::nullopt;
      std::vector<std::string> ids;
      for (const auto& item : queue->second) ids.push_back(item.entryId);
      return ids;
    });
  }
  std::vector<velmoranth_core::store::OutItem> items(const std::string& id) const {
    return engine->with_state([&](const EngineState& state) {
      const auto queue = state.outbox.find(id);
      return queue == state.outbox.end() ? std::vector<velmoranth_core::store::OutItem>{} : queue->second;
    });
  }
  velmoranth_core::engine::DeviceState row(const std::string& id) const {
    return engine->with_state([&](const EngineState& state) { return state.devices.at(id); });
  }
  std::set<std::string> busy() const {
    return engine->with_state([](const EngineState& state) { return state.busy; });
  }
  velmoranth_core::store::PairedPeer peer(const std::string& id) const {
    return engine->with_state([&](const EngineState& state) {
      for (const auto& peer : state.config.peers) {
        if (peer.id == id) return peer;
      }
      ADD_FAILURE() << "no paired peer " << id;
      return velmoranth_core::store::PairedPeer{};
    });
  }

  // "outbox.json" and "config.json" once the writes under way have ended, then removed so that only a later
  // write shows; nothing when absent.
  std::optional<velmoranth_core::store::Outbox> take_outbox_file() {
    const auto bytes = take(outbox_file());
    if (!bytes) return std::nullopt;
    auto parsed = velmoranth_core::store::parse_outbox(*bytes);
    if (!parsed) ADD_FAILURE() << parsed.error().full();
    return parsed ? std::optional(std::move(parsed).value()) : std::nullopt;
  }
  std::optional<velmoranth_core::store::Config> take_config_file() {
    const auto bytes = take(config_file());
    if (!bytes) return std::nullopt;
    auto parsed = velmoranth_core::store::parse_config(*bytes);
    if (!parsed) ADD_FAILURE() << parsed.error().full();
    return parsed ? std::optional(std::move(parsed).value()) : std::nullopt;
  }

  std::filesystem::path outbox_file() const { return harness.data_dir() / "outbox.json"; }
  std::filesystem::path config_file() const { return harness.data_dir() / "config.json"; }

  bool settle() { return harness.runtime.settle(); }

  // The ids of the entries sent so far, in the order the sends started.
  std::vector<std::string> sent_ids() const {
    std::vector<std::string> ids;
    for (const auto& send : network->sends()) ids.push_back(send.entry.id);
    return ids;
  }

  EngineHarness harness;
  std::shared_ptr<FakePeerNetwork> network = harness.network;
  std::optional<velmoranth_core::engine::Engine> engine;

 private:
  std::optional<std::string> take(const std::filesystem::path& file) {
    if (!settle()) ADD_FAILURE() << "the runtime did not settle";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(file);
    return bytes;
  }
};

}  // namespace velmoranth_test
