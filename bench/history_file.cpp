// Saving and loading a full history of 1000 entries, against a general-purpose JSON library parsing and
// writing the same bytes. Saves include the flush to disk, which usually dominates.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench_history.hpp"
#include "store/history.hpp"

namespace store = velmoranth_core::store;

namespace {

// The generator is seeded afresh with 42 on each call, so each benchmark draws from the same
// random sequence and their figures can be compared.
std::vector<store::HistoryEntry> realistic_history() {
  std::mt19937 random(42);
  return velmoranth_bench::realistic_history(random);
}

// Owns a fresh directory for one benchmark run: made in the constructor, removed with all it holds
// when the object goes out of scope.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp overwrites the six X's in place, so the text must be a writable string; afterwards
    // it holds the real name, which is why path_ is set only then.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmoranth-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Call after the timing loop, when the iteration count is final. The library wants the total over
// all iterations: 10 iterations of 300,000 bytes are reported as 3,000,000, while file_bytes stays
// at 300,000.
void report_size(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_HistorySave(benchmark::State& state) {
  const auto history = realistic_history();
  ScratchDir dir;
  for (auto _ : state) {
    if (!store::write_history_file(dir.path(), history).ok()) state.SkipWithError("write failed");
  }
  report_size(state, store::history_json(history).size());
}

void BM_HistoryLoad(benchmark::State& state) {
  const auto history = realistic_history();
  ScratchDir dir;
  // The file is written once, before the loop, so its cost stays out of the load time.
  if (!store::write_history_file(dir.path(), history).ok()) state.SkipWithError("write failed");
  for (auto _ : state) {
    auto loaded = store::load_history(dir.path(), store::max_history_limit);
    // Loading fewer entries would look faster, so a count that differs from what was saved marks
    // the run as failed.
    if (loaded.kept.size() != history.size()) state.SkipWithError("load lost entries");
    benchmark::DoNotOptimize(loaded);
  }
  report_size(state, store::history_json(history).size());
}

void BM_HistoryWriteJson(benchmark::State& state) {
  const auto history = realistic_history();
  for (auto _ : state) benchmark::DoNotOptimize(store::history_json(history));
  report_size(state, store::history_json(history).size());
}

// Works on bytes in memory, so unlike BM_HistoryLoad it leaves out the file access.
void BM_HistoryParseJson(benchmark::State& state) {
  const std::string bytes = store::history_json(realistic_history());
  for (auto _ : state) benchmark::DoNotOptimize(store::parse_history(bytes));
  report_size(state, bytes.size());
}

void BM_ReferenceParse(benchmark::State& state) {
  const std::string bytes = store::history_json(realistic_history());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(bytes));
  report_size(state, bytes.size());
}

void BM_ReferenceWrite(benchmark::State& state) {
  const auto document = nlohmann::json::parse(store::history_json(realistic_history()));
  for (auto _ : state) benchmark::DoNotOptimize(document.dump(2));
  // The size is that of the library's own output, indented by two spaces, since those are the
  // bytes this loop produces.
  report_size(state, document.dump(2).size());
}

}  // namespace

BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryWriteJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
