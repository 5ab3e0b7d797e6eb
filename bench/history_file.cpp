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

#include "store/history.hpp"

namespace store = velmoranth_core::store;

namespace {

constexpr int entry_count = 1000;

std::string hex_digest(std::mt19937& random) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(64, '0');
  for (auto& c : text) c = digits[random() % 16];
  return text;
}

std::string uuid_text(std::mt19937& random) {
  std::string text = hex_digest(random).substr(0, 32);
  text.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
  return text;
}

// Text copies of every length from a word to a long paragraph, Korean and English, with the escapes that
// real copies need; images and files with their paths, as a Windows profile holds them.
std::vector<store::HistoryEntry> realistic_history() {
  std::mt19937 random(42);
  const std::string sentence =
      "회의록 초안입니다. \"Quarterly\" numbers\tand a link https://example.com/a?b=c\r\n";
  std::vector<store::HistoryEntry> history;
  for (int i = 0; i < entry_count; ++i) {
    store::HistoryEntry entry;
    entry.id = uuid_text(random);
    entry.hash = hex_digest(random);
    entry.ts = 1700000000000 - i * 60000;
    const int kind = static_cast<int>(random() % 20);
    if (i % 7 == 0) {
      entry.sourceId = uuid_text(random);
      entry.sourceName = "Galaxy S23";
      entry.sourcePlatform = "android";
    }
    const std::string media = "C:\\Users\\사용자\\AppData\\Roaming\\dev.velmoranth\\media\\" + entry.id;
    if (kind < 12) {
      entry.kind = store::ClipKind::Text;
      std::string text;
      const int repeats = 1 + static_cast<int>(random() % (kind < 9 ? 3 : 30));
      for (int r = 0; r < repeats; ++r) text += sentence;
      entry.text = text;
      entry.size = text.size();
      if (kind == 11) entry.rich = media + ".rich.json";
      entry.pinned = i % 50 == 0;
    } else if (kind < 17) {
      entry.kind = store::ClipKind::Image;
      entry.mime = "image/png";
      entry.path = media + ".png";
      entry.thumb = media + ".thumb.png";
      entry.width = 1920;
      entry.height = 1080;
      entry.size = 1000000 + random() % 3000000;
      entry.owned = true;
    } else {
      entry.kind = store::ClipKind::File;
      entry.name = "보고서 " + std::to_string(i) + ".pdf";
      entry.mime = "application/pdf";
      entry.path = "C:\\Users\\사용자\\Downloads\\Velmoranth\\" + *entry.name;
      entry.size = random() % 50000000;
    }
    history.push_back(std::move(entry));
  }
  return history;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmoranth-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
  if (!store::write_history_file(dir.path(), history).ok()) state.SkipWithError("write failed");
  for (auto _ : state) {
    auto loaded = store::load_history(dir.path(), store::max_history_limit);
    if (loaded.size() != history.size()) state.SkipWithError("load lost entries");
    benchmark::DoNotOptimize(loaded);
  }
  report_size(state, store::history_json(history).size());
}

void BM_HistoryWriteJson(benchmark::State& state) {
  const auto history = realistic_history();
  for (auto _ : state) benchmark::DoNotOptimize(store::history_json(history));
  report_size(state, store::history_json(history).size());
}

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
