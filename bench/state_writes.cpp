// How long the engine lock is held by the changes that persist a state file, under a flood of 1,000 sightings
// that alternate a paired peer's address and a burst of 1,000 outbox pushes. Each figure is the time of one
// call (an upper bound of its hold of the lock), as the 50th and 99th percentile and the longest, in
// microseconds.
//
// The reference ("UnderLock") does the same change and then writes the file, flushed to the disk and renamed,
// inside the same critical section, as the engine once did; the engine itself ("Staged") only stages the
// content under the lock and leaves the write to the file's writer, and saves a peer's moved address at most
// once per interval. The files go to the system's temporary folder (or VELMORANTH_TEST_TMP): put it on an
// ordinary disk, since the flush is what the reference waits for.
#include <benchmark/benchmark.h>

#include <asio/ip/address.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/sending/outbox_queue.hpp"
#include "engine/state_saves.hpp"
#include "store/store.hpp"
#include "support/engine_harness.hpp"

namespace engine = velmoranth_core::engine;
namespace store = velmoranth_core::store;

namespace {

constexpr int operation_count = 1000;

const asio::ip::address home = asio::ip::make_address("192.168.1.20");
const asio::ip::address away = asio::ip::make_address("10.0.0.9");

// An engine that pairs "peer-1", with no task running.
engine::Engine paired_engine(velmoranth_test::EngineHarness& harness) {
  store::Config stored;
  stored.deviceId = "self";
  stored.peers = {velmoranth_test::paired_peer("peer-1")};
  harness.write_config(stored);
  auto prepared = harness.prepare();
  if (!prepared) throw std::runtime_error(prepared.error().full());
  return *prepared;
}

// Times each of the operations and reports the percentiles; the writes still under way end before the next
// round starts.
void time_each(benchmark::State& bench, velmoranth_test::EngineHarness& harness,
               const std::function<void(int)>& operation) {
  std::vector<double> micros;
  micros.reserve(operation_count);
  for (auto _ : bench) {
    for (int i = 0; i < operation_count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      operation(i);
      const auto took = std::chrono::steady_clock::now() - start;
      micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    bench.PauseTiming();
    static_cast<void>(harness.runtime.settle(std::chrono::minutes(1)));
    bench.ResumeTiming();
  }
  std::ranges::sort(micros);
  const auto at = [&](double share) {
    return micros[std::min(micros.size() - 1,
                           static_cast<std::size_t>(share * static_cast<double>(micros.size())))];
  };
  bench.counters["p50_us"] = at(0.50);
  bench.counters["p99_us"] = at(0.99);
  bench.counters["max_us"] = micros.back();
}

engine::Sighting sighting_of_peer(int i) {
  return {"peer-1", "Laptop", "macos", std::nullopt, static_cast<std::uint16_t>(40000 + i % 2)};
}

void BM_AlternatingSightingsUnderLock(benchmark::State& bench) {
  velmoranth_test::EngineHarness harness;
  const engine::Engine engine = paired_engine(harness);
  time_each(bench, harness, [&](int i) {
    engine.with_state([&](engine::EngineState& state) {
      store::PairedPeer& peer = state.config.peers.front();
      peer.lastIp = (i % 2 == 0 ? away : home).to_string();
      peer.lastPort = sighting_of_peer(i).port;
      static_cast<void>(store::save_config(engine->store, state.config));
    });
  });
}

void BM_AlternatingSightingsStaged(benchmark::State& bench) {
  velmoranth_test::EngineHarness harness;
  const engine::Engine engine = paired_engine(harness);
  time_each(bench, harness, [&](int i) {
    engine::upsert_device(engine, sighting_of_peer(i), i % 2 == 0 ? away : home,
                          engine::SightingSource::Confirmed);
  });
}

// The queue as outbox_push leaves it: this entry last, at most outbox_max_items.
void push_item(engine::EngineState& state, int i) {
  auto& queue = state.outbox["peer-1"];
  queue.push_back({.entryId = "entry-" + std::to_string(i), .ts = 1'700'000'000'000});
  if (queue.size() > engine::outbox_max_items) queue.erase(queue.begin());
}

void BM_OutboxPushesUnderLock(benchmark::State& bench) {
  velmoranth_test::EngineHarness harness;
  const engine::Engine engine = paired_engine(harness);
  time_each(bench, harness, [&](int i) {
    engine.with_state([&](engine::EngineState& state) {
      push_item(state, i);
      static_cast<void>(engine->store.outboxFile.wait_written(engine::stage_outbox(engine, state)));
    });
  });
}

void BM_OutboxPushesStaged(benchmark::State& bench) {
  velmoranth_test::EngineHarness harness;
  const engine::Engine engine = paired_engine(harness);
  time_each(bench, harness,
            [&](int i) { engine::outbox_push(engine, "peer-1", "entry-" + std::to_string(i)); });
}

}  // namespace

BENCHMARK(BM_AlternatingSightingsUnderLock)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlternatingSightingsStaged)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutboxPushesUnderLock)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutboxPushesStaged)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
