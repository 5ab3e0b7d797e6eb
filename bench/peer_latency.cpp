// Copy-to-peer-clipboard latency: two engines in one process on loopback, each with the in-process
// clipboard and the real watcher on the real clock. For each of a few hundred distinct texts, the time from
// the copy on A's clipboard to the write on B's clipboard, as p50 and p99. The reference, in the same run and
// from the same copies, is the time from the copy to A's own history entry (the watcher's poll and the
// ingestion, no network): the ratio shows what the peer path adds on top of noticing the copy at all.
// Target: p50 at most 50 ms (the watcher's 40 ms poll plus 10 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "loopback/change_signal.hpp"
#include "loopback/loopback_device.hpp"
#include "platform/in_process_clipboard.hpp"

namespace {

namespace vm = velmoranth_core;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

double percentile(std::vector<double> values, double fraction) {
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  const int copies = argc > 1 ? std::atoi(argv[1]) : 300;
  velmoranth_e2e::ChangeSignal signal;
  velmoranth_e2e::LoopbackDevice a(
      signal, "Device A",
      {.clipboard = std::make_shared<velmoranth_desktop_lib::platform::InProcessClipboard>()});
  velmoranth_e2e::LoopbackDevice b(
      signal, "Device B",
      {.clipboard = std::make_shared<velmoranth_desktop_lib::platform::InProcessClipboard>()});
  if (auto paired = velmoranth_e2e::pair_devices(signal, a, b); !paired) {
    std::fprintf(stderr, "pairing failed: %s\n", paired.error().full().c_str());
    return 1;
  }

  // Each copy waits a random part of the watcher's poll interval first: copied right after the last
  // arrival, every copy would fall at the same point of the poll grid and measure that point only.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> phase_us(0, 39'999);
  std::vector<double> to_peer;
  std::vector<double> to_own_history;
  for (int i = 0; i < copies; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    const std::string text = "latency probe " + std::to_string(i);
    const std::size_t writes_before = b.clipboard->timed_writes().size();
    const auto copied_at = Clock::now();
    a.clipboard->copy(vm::clipboard::TextClip{text});
    std::optional<Clock::time_point> in_history;
    const bool arrived = signal.wait_for(
        [&] {
          if (!in_history) {
            const auto history = a.history();
            if (!history.empty() && history.front().text == text) in_history = Clock::now();
          }
          return b.clipboard->timed_writes().size() > writes_before;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(1));
    if (!arrived) {
      std::fprintf(stderr, "copy %d never reached B\n", i);
      return 1;
    }
    to_peer.push_back(Millis(b.clipboard->timed_writes().back().at - copied_at).count());
    if (in_history) to_own_history.push_back(Millis(*in_history - copied_at).count());
  }

  const double peer_p50 = percentile(to_peer, 0.50);
  const double own_p50 = percentile(to_own_history, 0.50);
  std::printf("copy on A to the write on B's clipboard, %d distinct texts:\n", copies);
  std::printf("  p50 %.2f ms  p99 %.2f ms  (target p50 <= 50 ms)\n", peer_p50, percentile(to_peer, 0.99));
  std::printf("reference, copy on A to A's own history entry:\n");
  std::printf("  p50 %.2f ms  p99 %.2f ms\n", own_p50, percentile(to_own_history, 0.99));
  std::printf("ratio of the p50s (peer over own history): %.2f\n", peer_p50 / own_p50);
  return 0;
}
