#pragma once

// The engine state behind a full-history snapshot, shared by the benchmarks that build, write or deliver
// one: a history of 1000 entries and 20 devices, some paired, online or with queued items.

#include <asio/ip/address.hpp>

#include <chrono>
#include <random>
#include <string>

#include "bench_history.hpp"
#include "engine/engine_state.hpp"
#include "engine/ui/snapshot.hpp"

namespace velmoranth_bench {

namespace engine = velmoranth_core::engine;
namespace store = velmoranth_core::store;
using Clock = velmoranth_core::runtime::Clock;

inline constexpr int device_count = 20;
inline const Clock::Instant snapshot_time = Clock::Instant(std::chrono::hours(1000));

// A full history and a network of paired and unpaired devices, some online, some with queued items.
inline engine::EngineState full_state() {
  std::mt19937 random(42);
  engine::EngineState state;
  state.config.deviceId = uuid_text(random);
  state.config.settings.deviceName = "사무실 PC";
  state.config.settings.historyLimit = store::max_history_limit;
  state.config.settings.excludedApps = {{.id = "keepass", .name = "KeePass"}};

  state.history = velmoranth_bench::realistic_history(random);

  for (int i = 0; i < device_count; ++i) {
    engine::DeviceState device;
    device.id = uuid_text(random);
    device.name = "Device " + std::to_string(device_count - i);
    device.platform = i % 3 == 0 ? "android" : "windows";
    device.os = "Windows 11 23H2";
    device.port = 42901;
    device.address = asio::ip::make_address_v4(0xC0A80100u + static_cast<unsigned>(i));
    if (i % 2 == 0) device.lastSeen = snapshot_time - std::chrono::seconds(i);
    if (i < 5) {
      store::PairedPeer peer;
      peer.id = device.id;
      peer.name = device.name;
      state.config.peers.push_back(peer);
      state.outbox[device.id] = {{.entryId = state.history[static_cast<std::size_t>(i)].id, .ts = 1}};
    }
    state.devices.emplace(device.id, std::move(device));
  }
  return state;
}

inline engine::SnapshotSurroundings surroundings() {
  return {.platform = "windows",
          .port = 42901,
          .downloadDir = "C:\\Users\\사용자\\Downloads\\Velmoranth",
          .addresses = {"192.168.0.10", "10.8.0.2"},
          .now = snapshot_time,
          .historyRev = 12};
}

}  // namespace velmoranth_bench
