// Idle cost of the clipboard watcher: the X11 clipboard on a private Xvfb and an engine, the watcher polling
// every 40 ms with nothing new on the clipboard, beside a reference thread that does the least a 40 ms poll
// can do: sleep 40 ms, read an atomic. Both run at once, so both see the same machine; after a warm-up the
// CPU time of each thread is taken over windows of a few seconds (60 s in all, or the seconds given as the
// first argument). The figure is the watcher's CPU time over the reference's, median and spread over the
// windows, with a target of at most 1.2.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/clipboard_watcher.hpp"
#include "platform/system_clipboard.hpp"
#include "platform/window_system.hpp"
#include "support/engine_harness.hpp"
#include "support/x_session.hpp"

namespace {

namespace engine = velmoranth_core::engine;
namespace platform = velmoranth_desktop_lib::platform;
using namespace std::chrono_literals;

constexpr auto poll_interval = 40ms;
constexpr auto window = 5s;

double thread_cpu_seconds(std::thread& thread) {
  clockid_t clock{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) throw std::runtime_error("no thread clock");
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds total(argc > 1 ? std::atoi(argv[1]) : 60);
  const auto windows = std::max<long long>(1, total / window);

  velmoranth_test::XSession session;
  session.copy_with_xclip("UTF8_STRING", velmoranth_test::bytes_of("on the clipboard while idle"));

  velmoranth_test::EngineHarness harness;
  engine::EngineConfig config = harness.config();
  config.clock = nullptr;  // the system's clock: the watcher really waits
  config.pollInterval = poll_interval;
  config.clipboard = platform::make_system_clipboard({.display = session.display(), .limits = {}});
  auto prepared = harness.prepare(std::move(config));
  if (!prepared) throw std::runtime_error(prepared.error().full());
  const engine::Engine engine = *prepared;
  auto watcher = std::make_shared<engine::PollingClipboardWatcher>(
      platform::make_window_system({.display = session.display(), .limits = {}}));

  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> counter{7};
  std::thread reference([&] {
    std::uint32_t last = counter.load(std::memory_order_relaxed);
    while (!stop.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(poll_interval);
      const std::uint32_t now = counter.load(std::memory_order_relaxed);
      if (now != last) last = now;
    }
  });
  std::thread watching([&] { watcher->clipboard_watch_loop(engine); });

  std::this_thread::sleep_for(2s);
  std::vector<double> ratios;
  std::vector<double> watcher_shares;
  std::vector<double> reference_shares;
  for (long long i = 0; i < windows; ++i) {
    const double watcher_before = thread_cpu_seconds(watching);
    const double reference_before = thread_cpu_seconds(reference);
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const double watcher_cpu = thread_cpu_seconds(watching) - watcher_before;
    const double reference_cpu = thread_cpu_seconds(reference) - reference_before;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
    ratios.push_back(watcher_cpu / reference_cpu);
    watcher_shares.push_back(watcher_cpu / wall.count());
    reference_shares.push_back(reference_cpu / wall.count());
  }
  watcher->request_stop();
  stop = true;
  watching.join();
  reference.join();

  std::printf("idle CPU of one thread polling every 40 ms, %lld windows of %lld s, in cores:\n", windows,
              static_cast<long long>(window.count()));
  std::printf("  clipboard watcher (X11)       median %.6f\n", median(watcher_shares));
  std::printf("  reference (sleep, atomic)     median %.6f\n", median(reference_shares));
  std::printf("  watcher / reference           median %.3f, spread %.3f .. %.3f (target at most 1.2)\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
