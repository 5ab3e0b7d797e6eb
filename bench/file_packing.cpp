// Packing a folder sent by hand: a folder of about 500 MB in a few thousand files of text and random bytes,
// generated here in a scratch folder, packed by our writer (which compresses on the cores the process may
// use) against Info-ZIP's `zip -r -q -6 -X` (the same DEFLATE level, no extra attributes, one core) in the
// same run: after a warm-up of each, rounds in ABBA order, so that the machine's load and the caches fall on
// both alike; the median of the per-round time ratios and their spread are printed. A second measure packs
// one 1 GiB file and reports how far the resident memory rose above where it began (the peak is read from
// the kernel after resetting it).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/folder_archive.hpp"
#include "side_by_side.hpp"
#include "util/usable_cores.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = velmoranth_core::media;

constexpr std::uint64_t mebibyte = 1024 * 1024;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Lines of a log or a report: compressible as real text is, not a repeated block.
std::string text_content(std::mt19937_64& random, std::size_t size) {
  static const char* const words[] = {"the",     "report",  "shows",   "quarterly", "numbers",
                                      "for",     "회의",    "자료",    "error",     "warning",
                                      "request", "user",    "session", "및",        "account",
                                      "total",   "pending", "done",    "2024-11",   "value="};
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    text += std::to_string(random() % 100000);
    for (int i = 0; i < 12; ++i) {
      text += ' ';
      text += words[random() % std::size(words)];
    }
    text += '\n';
  }
  text.resize(size);
  return text;
}

std::string random_content(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = random();
    std::copy_n(reinterpret_cast<const char*>(&value), 8, bytes.data() + i);
  }
  return bytes;
}

struct Workload {
  fs::path root = fs::temp_directory_path() / ("velmoranth-packing-" + std::to_string(::getpid()));
  fs::path folder = root / "Project files";
  std::uint64_t bytes = 0;
  std::size_t files = 0;

  Workload() {
    std::mt19937_64 random(42);
    fs::create_directories(folder);
    // 40 folders of two levels, 3000 files: two text files for every one of random bytes.
    while (bytes < 500 * mebibyte) {
      const fs::path where =
          folder / ("part " + std::to_string(files % 8)) / ("set " + std::to_string(files % 40));
      fs::create_directories(where);
      const bool text = files % 3 != 2;
      const std::size_t size = text ? 4096 + random() % (200 * 1024) : 64 * 1024 + random() % (600 * 1024);
      const std::string content = text ? text_content(random, size) : random_content(random, size);
      std::ofstream(where / ("file " + std::to_string(files) + (text ? ".txt" : ".bin")), std::ios::binary)
          << content;
      bytes += size;
      ++files;
    }
  }
  ~Workload() { fs::remove_all(root); }
};

Workload& workload() {
  static Workload instance;
  return instance;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double pack_with_our_writer(const Workload& w) {
  const fs::path archive = w.root / "ours.zip";
  fs::remove(archive);
  const auto start = std::chrono::steady_clock::now();
  const auto packed = media::pack_folder(w.folder, "Project files", archive, {});
  const double seconds = seconds_since(start);
  if (!packed || !*packed) {
    std::fprintf(stderr, "packing failed: %s\n", packed ? "not a folder" : packed.error().full().c_str());
    std::exit(1);
  }
  return seconds;
}

double pack_with_zip(const Workload& w) {
  const fs::path archive = w.root / "zip.zip";
  fs::remove(archive);
  const std::string command =
      "cd " + quoted(w.root) + " && zip -r -q -6 -X " + quoted(archive) + " " + quoted(w.folder.filename());
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = seconds_since(start);
  if (status != 0) {
    std::fprintf(stderr, "zip failed: %d\n", status);
    std::exit(1);
  }
  return seconds;
}

void BM_PackFolderAgainstZip(benchmark::State& state) {
  Workload& w = workload();
  // Both read from the page cache: the warm-up round of each sees to it.
  const velmoranth_bench::Rounds rounds = velmoranth_bench::interleaved_rounds(
      state, [&] { return pack_with_our_writer(w); }, [&] { return pack_with_zip(w); });
  const auto ours = velmoranth_bench::spread_of(rounds.ours);
  const auto zip = velmoranth_bench::spread_of(rounds.reference);
  const auto ratio = velmoranth_bench::spread_of(rounds.ours_over_reference());
  state.counters["files"] = static_cast<double>(w.files);
  state.counters["MB"] = static_cast<double>(w.bytes) / 1e6;
  state.counters["ours_s"] = ours.median;
  state.counters["zip_s"] = zip.median;
  state.counters["ratio"] = ratio.median;
  state.counters["archive_ratio"] = static_cast<double>(fs::file_size(w.root / "ours.zip")) /
                                    static_cast<double>(fs::file_size(w.root / "zip.zip"));
  std::printf("pack %zu files, %.0f MB, %zu rounds after a warm-up, ABBA order, on %zu usable cores:\n",
              w.files, static_cast<double>(w.bytes) / 1e6, rounds.ours.size(),
              velmoranth_core::util::usable_core_count());
  velmoranth_bench::print_spread("ours", ours, " s");
  velmoranth_bench::print_spread("zip", zip, " s");
  velmoranth_bench::print_spread("ratio", ratio, "");
  std::printf("  our time over zip's: median %.3f (target <= 1.0)\n", ratio.median);
}

// A field of /proc/self/status, in KiB.
std::uint64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) return std::stoull(line.substr(prefix.size()));
  }
  return 0;
}

void BM_PeakMemoryPackingOneGibFile(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("velmoranth-large-" + std::to_string(::getpid()));
  fs::create_directories(root / "Large");
  {
    std::mt19937_64 random(7);
    std::ofstream out(root / "Large" / "disk image.bin", std::ios::binary);
    for (std::uint64_t written = 0; written < 1024 * mebibyte; written += 4 * mebibyte) {
      out << (written % (8 * mebibyte) == 0 ? random_content(random, 4 * mebibyte)
                                            : text_content(random, 4 * mebibyte));
    }
  }
  double growth_mib = 0;
  for (auto _ : state) {
    fs::remove(root / "large.zip");
    // Freed memory goes back to the system first, so that the writer cannot hide its own in it; writing 5
    // then resets the peak to the resident size now.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = status_kib("VmRSS");
    const auto packed = media::pack_folder(root / "Large", "Large", root / "large.zip", {});
    const std::uint64_t peak = status_kib("VmHWM");
    if (!packed || !*packed) state.SkipWithError("packing failed");
    growth_mib = static_cast<double>(peak - std::min(peak, before)) / 1024.0;
    state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024.0;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  }
  state.counters["growth_MiB"] = growth_mib;
  std::printf("pack one 1 GiB file: resident memory rose %.2f MiB above where it began (target <= 16)\n",
              growth_mib);
  fs::remove_all(root);
}

BENCHMARK(BM_PackFolderAgainstZip)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_PeakMemoryPackingOneGibFile)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
