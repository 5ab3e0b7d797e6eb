// Building and writing the snapshot the user interface receives, with a full history of 1000 entries and
// 20 devices, as the snapshot pusher does at most every 40 ms; beside it the event without the history (the
// usual case) and, as a reference, a general-purpose JSON library writing the same document.
//
// Build and write together allocate and free about 1.4 MB per snapshot. With glibc's default malloc settings
// that memory goes back to the system after each iteration and is faulted in again on the next, which can
// cost several times the work itself on a virtual machine; compare with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench_snapshot_state.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_json.hpp"

namespace engine = velmoranth_core::engine;

namespace {

using velmoranth_bench::full_state;
using velmoranth_bench::surroundings;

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
