// Building and writing the snapshot the user interface receives, with a full history of 1000 entries and
// 20 devices, as the snapshot pusher does at most every 40 ms; beside it the event without the history (the
// usual case) and, as a reference, a general-purpose JSON library writing the same document.
//
// Build and write together allocate and free about 1.4 MB per snapshot. With glibc's default malloc settings
// that memory goes back to the system after each iteration and is faulted in again on the next, which can
// cost several times the work itself on a virtual machine; compare with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456.
#include <benchmark/benchmark.h>

#include <asio/ip/address.hpp>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench_history.hpp"
#include "engine/engine_state.hpp"
#include "engine/snapshot.hpp"
#include "engine/snapshot_json.hpp"

namespace engine = velmoranth_core::engine;
namespace store = velmoranth_core::store;
using Clock = velmoranth_core::runtime::Clock;

namespace {

constexpr int device_count = 20;
const Clock::Instant now = Clock::Instant(std::chrono::hours(1000));

using velmoranth_bench::uuid_text;

// A full history and a network of paired and unpaired devices, some online, some with queued items.
engine::EngineState full_state() {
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
    if (i % 2 == 0) device.lastSeen = now - std::chrono::seconds(i);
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

engine::SnapshotSurroundings surroundings() {
  return {.platform = "windows",
          .port = 42901,
          .downloadDir = "C:\\Users\\사용자\\Downloads\\Velmoranth",
          .addresses = {"192.168.0.10", "10.8.0.2"},
          .now = now,
          .historyRev = 12};
}

void build_and_write(benchmark::State& bench, bool with_history) {
  const engine::EngineState state = full_state();
  std::size_t bytes = 0;
  for (auto _ : bench) {
    const std::string text =
        engine::serialize_snapshot(engine::snapshot_from_state(state, surroundings(), with_history));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  bench.counters["json_bytes"] = static_cast<double>(bytes);
}

void BM_SnapshotWithHistory(benchmark::State& bench) { build_and_write(bench, true); }
void BM_SnapshotWithoutHistory(benchmark::State& bench) { build_and_write(bench, false); }

// Only the writer, against the reference writing the same document.
void BM_SnapshotWriteOnly(benchmark::State& bench) {
  const engine::EngineState state = full_state();
  const engine::Snapshot snapshot = engine::snapshot_from_state(state, surroundings(), true);
  for (auto _ : bench) benchmark::DoNotOptimize(engine::serialize_snapshot(snapshot));
}

// Only the copy under the engine lock: how long the pusher holds it.
void BM_SnapshotBuildOnly(benchmark::State& bench) {
  const engine::EngineState state = full_state();
  for (auto _ : bench) benchmark::DoNotOptimize(engine::snapshot_from_state(state, surroundings(), true));
}

void BM_ReferenceWrite(benchmark::State& bench) {
  const engine::EngineState state = full_state();
  const auto document = nlohmann::json::parse(
      engine::serialize_snapshot(engine::snapshot_from_state(state, surroundings(), true)));
  for (auto _ : bench) benchmark::DoNotOptimize(document.dump());
}

}  // namespace

BENCHMARK(BM_SnapshotWithHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWithoutHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotBuildOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWriteOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
