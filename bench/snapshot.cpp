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

#include "engine/engine_state.hpp"
#include "engine/snapshot.hpp"
#include "engine/snapshot_json.hpp"

namespace engine = velmoranth_core::engine;
namespace store = velmoranth_core::store;
using Clock = velmoranth_core::runtime::Clock;

namespace {

constexpr int entry_count = 1000;
constexpr int device_count = 20;
const Clock::Instant now = Clock::Instant(std::chrono::hours(1000));

std::string hex_text(std::mt19937& random, std::size_t length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(length, '0');
  for (auto& c : text) c = digits[random() % 16];
  return text;
}

std::string uuid_text(std::mt19937& random) {
  std::string text = hex_text(random, 32);
  text.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
  return text;
}

// A full history as a Windows profile holds it: texts from a word to pages (longer than the snapshot's
// 2000-byte cut), Korean and English with escapes, images and files with their paths; and a network of
// paired and unpaired devices, some online, some with queued items.
engine::EngineState full_state() {
  std::mt19937 random(42);
  engine::EngineState state;
  state.config.deviceId = uuid_text(random);
  state.config.settings.deviceName = "사무실 PC";
  state.config.settings.historyLimit = store::max_history_limit;
  state.config.settings.excludedApps = {{.id = "keepass", .name = "KeePass"}};

  const std::string sentence =
      "회의록 초안입니다. \"Quarterly\" numbers\tand a link https://example.com/a?b=c\r\n";
  for (int i = 0; i < entry_count; ++i) {
    store::HistoryEntry entry;
    entry.id = uuid_text(random);
    entry.hash = hex_text(random, 64);
    entry.ts = 1'700'000'000'000 - i * 60'000;
    entry.sourceName = "사무실 PC";
    entry.sourcePlatform = "windows";
    const std::string media = "C:\\Users\\사용자\\AppData\\Roaming\\dev.velmoranth\\media\\" + entry.id;
    const int kind = static_cast<int>(random() % 20);
    if (kind < 12) {
      std::string text;
      const int repeats = 1 + static_cast<int>(random() % (kind < 9 ? 3 : 60));
      for (int r = 0; r < repeats; ++r) text += sentence;
      entry.size = text.size();
      entry.text = std::move(text);
      entry.pinned = i % 50 == 0;
    } else if (kind < 17) {
      entry.kind = store::ClipKind::Image;
      entry.mime = "image/png";
      entry.path = media + ".png";
      entry.thumb = media + ".thumb.png";
      entry.width = 1920;
      entry.height = 1080;
      entry.size = 2'000'000;
      entry.owned = true;
    } else {
      entry.kind = store::ClipKind::File;
      entry.name = "보고서 " + std::to_string(i) + ".pdf";
      entry.path = "C:\\Users\\사용자\\Downloads\\Velmoranth\\" + *entry.name;
      entry.size = 5'000'000;
    }
    state.history.push_back(std::move(entry));
  }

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
