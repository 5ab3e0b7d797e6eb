// What the engine's process holds of the memory it used: its resident size at rest, after 100 copies of a
// 100 KB text, and with a history at its limit of short texts, and what a 16 MB text received from a paired
// device costs at its peak (every allocation counted) and leaves behind once its entry is deleted. Each copy
// and the received text are followed by the snapshot and the history file they cause, on a manual clock. The
// text received is written to a clipboard that keeps one copy, as the system's does.
//
// A plain program that runs the same steps in two child processes of its own: one with the heap bounds the
// program sets at its start ("bounded"), one with the C library's defaults ("defaults"), side by side.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "clipboard/captured_clip.hpp"
#include "clipboard/content_hash.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_items.hpp"
#include "engine/capture/ingest_clip.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/sender_exchange.hpp"
#include "platform/heap_limits.hpp"
#include "support/allocation_counter.hpp"
#include "support/engine_harness.hpp"
#include "support/last_clip_clipboard.hpp"

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;

namespace {

constexpr const char* received_id = "5d0c4b3a-2f1e-4d9c-8b7a-6f5e4d3c2b1a";
constexpr std::size_t copy_count = 100;
constexpr std::size_t copy_size = 100'000;
constexpr std::size_t history_limit = 1000;
constexpr std::size_t received_size = 16'000'000;
constexpr double mebibyte = 1 << 20;

std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// Plain words after a number of its own, so that every text is new to the history.
std::string text_of_size(std::size_t index, std::size_t size) {
  std::string text = std::to_string(index) + " ";
  while (text.size() < size) text.append("clipboard ");
  text.resize(size);
  return text;
}

class HeapRun {
 public:
  HeapRun() {
    vm::store::Config stored = velmoranth_test::receiver_config();
    stored.settings.historyLimit = history_limit;
    stored.settings.autoSend = false;
    harness_.write_config(stored);
    auto config = harness_.config();
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    config.clipboard = clipboard_;
    auto started = harness_.start(std::move(config));
    if (!started) throw std::runtime_error(started.error().full());
    engine_.emplace(*started);
    settle_changes();
  }

  void copy(std::string text) {
    vm::clipboard::CapturedClip clip{vm::clipboard::TextClip{std::move(text)}};
    std::string hash = vm::clipboard::clip_content_hash(clip);
    if (auto ingested = vm::engine::ingest_clip(*engine_, std::move(clip), std::move(hash), false, false);
        !ingested) {
      throw std::runtime_error(ingested.error().full());
    }
    settle_changes();
  }

  // The counted peak of the text's way in, from the first byte on the socket to its history file.
  std::uint64_t receive(const std::string& exchange) {
    velmoranth_test::AllocationCounter counter;
    auto client = velmoranth_test::raw_connect({asio::ip::address_v4::loopback(), (*engine_)->port});
    if (!client.send(exchange) || !client.read_frame()) throw std::runtime_error("the text was not taken");
    settle_changes();
    return counter.peak();
  }

  // The entry deleted and the clipboard holding the next copy, so that nothing needs the text any more.
  void delete_received() {
    if (!vm::engine::delete_entry(*engine_, received_id)) throw std::runtime_error("no received entry");
    if (!clipboard_->write(vm::clipboard::TextClip{"the next copy"})) throw std::runtime_error("clipboard");
    settle_changes();
  }

 private:
  // The snapshot and the history file that the change leaves due.
  void settle_changes() {
    const auto& limits = (*engine_)->config.limits;
    if (!harness_.runtime.settle() || !harness_.clock.advance(limits.snapshotDebounce) ||
        !harness_.clock.advance(limits.historySaveDelay)) {
      throw std::runtime_error("the engine did not come to rest");
    }
  }

  EngineHarness harness_;
  std::shared_ptr<velmoranth_test::LastClipClipboard> clipboard_ =
      std::make_shared<velmoranth_test::LastClipClipboard>();
  std::optional<vm::engine::Engine> engine_;
};

// The steps of one child: "name value" lines, in bytes.
void run_steps(bool bounded) {
  if (bounded) vm::platform::bound_heap_retention();
  HeapRun run;
  std::printf("rest %llu\n", static_cast<unsigned long long>(resident_bytes()));
  for (std::size_t i = 0; i < copy_count; ++i) run.copy(text_of_size(i, copy_size));
  std::printf("copies %llu\n", static_cast<unsigned long long>(resident_bytes()));
  for (std::size_t i = 0; i < history_limit; ++i) run.copy(text_of_size(copy_count + i, 200));
  std::printf("full %llu\n", static_cast<unsigned long long>(resident_bytes()));
  const std::string exchange =
      velmoranth_test::clip_exchange(velmoranth_test::text_clip(received_id, text_of_size(0, received_size)));
  const std::uint64_t before = resident_bytes();
  std::printf("received_peak %llu\n", static_cast<unsigned long long>(run.receive(exchange)));
  run.delete_received();
  const std::uint64_t after = resident_bytes();
  std::printf("received_left %lld\n", static_cast<long long>(after) - static_cast<long long>(before));
  std::fflush(stdout);
}

std::map<std::string, double> run_child(const char* self, const char* mode) {
  const std::string command = std::string("'") + self + "' " + mode;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen");
  std::map<std::string, double> figures;
  char name[64];
  double value = 0;
  while (std::fscanf(pipe, "%63s %lf", name, &value) == 2) figures[name] = value;
  if (::pclose(pipe) != 0) throw std::runtime_error(std::string("the ") + mode + " run failed");
  return figures;
}

void print_row(const char* label, double ours, double reference, const char* reference_label) {
  std::printf("  %-34s %8.1f MiB   %-9s %8.1f MiB   ratio %.2f\n", label, ours / mebibyte, reference_label,
              reference / mebibyte, ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && (std::strcmp(argv[1], "bounded") == 0 || std::strcmp(argv[1], "defaults") == 0)) {
      run_steps(std::strcmp(argv[1], "bounded") == 0);
      return 0;
    }
    auto bounded = run_child(argv[0], "bounded");
    auto defaults = run_child(argv[0], "defaults");
    std::printf("engine heap, resident (bounded beside the C library's defaults)\n");
    print_row("at rest", bounded["rest"], defaults["rest"], "defaults");
    print_row("after 100 copies of 100 KB", bounded["copies"], defaults["copies"], "defaults");
    print_row("history full of short texts", bounded["full"], defaults["full"], "defaults");
    std::printf("a received text of %.1f MiB (counted peak; resident left once deleted and off the clipboard)\n",
                received_size / mebibyte);
    print_row("peak, bounded", bounded["received_peak"], received_size, "text");
    print_row("peak, defaults", defaults["received_peak"], received_size, "text");
    print_row("left after delete, bounded", bounded["received_left"], received_size, "text");
    print_row("left after delete, defaults", defaults["received_left"], received_size, "text");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "engine_heap: %s\n", failure.what());
    return 1;
  }
}
