// Idle cost of the clipboard watcher: the X11 clipboard on a private Xvfb and an engine, nothing new on the
// clipboard. The watcher sleeps until XFixes tells of a change, so idle it should neither wake nor spend.
// Beside it, in the same run, two references: the same watcher over the same clipboard with the notices
// hidden, which looks at the counter every 40 ms, and a thread that does the least a 40 ms poll can do
// (sleep 40 ms, read an atomic). All run at once, so all see the same machine; after a warm-up the CPU time
// and the wake-ups (context switches) of each thread are taken over windows of a few seconds (60 s in all,
// or the seconds given as the first argument). The figures: each thread's CPU share and wake-ups per
// second, and the watcher's CPU time over the least poll's, median and spread over the windows, with a
// target of at most 0.1.

#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture/clipboard_watcher.hpp"
#include "platform/system_clipboard.hpp"
#include "platform/window_system.hpp"
#include "support/engine_harness.hpp"
#include "support/forwarding_clipboard.hpp"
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

// Context switches of thread `tid` of this process so far: each wake from a sleep is one.
double thread_switches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  double switches = 0;
  for (std::string line; std::getline(status, line);) {
    for (const std::string key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      if (line.rfind(key, 0) == 0) switches += std::stod(line.substr(key.size()));
    }
  }
  return switches;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The X11 clipboard with its change notices hidden, as a system without them would be.
class NoticeHidingClipboard final : public velmoranth_test::ForwardingClipboard {
 public:
  using ForwardingClipboard::ForwardingClipboard;

  bool wait_for_change(std::uint32_t, std::stop_token) override { return false; }
};

// A watcher over its own engine, on a thread of its own.
struct RunningWatcher {
  velmoranth_test::EngineHarness harness;
  std::shared_ptr<engine::PollingClipboardWatcher> watcher;
  std::optional<engine::Engine> engine;

  RunningWatcher(std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> clipboard,
                 std::shared_ptr<velmoranth_core::apps::WindowSystem> windows)
      : watcher(std::make_shared<engine::PollingClipboardWatcher>(std::move(windows))) {
    engine::EngineConfig config = harness.config();
    config.clock = nullptr;  // the system's clock: the watcher really waits
    config.pollInterval = poll_interval;
    config.clipboard = std::move(clipboard);
    auto prepared = harness.prepare(std::move(config));
    if (!prepared) throw std::runtime_error(prepared.error().full());
    engine.emplace(std::move(prepared).value());
  }
};

// One thread measured: its CPU share and wake-ups per second in each window.
struct Measured {
  explicit Measured(const char* thread_name) : name(thread_name) {}

  const char* name;
  std::thread thread;
  std::atomic<pid_t> tid{0};
  std::vector<double> shares;
  std::vector<double> wakes;
  double cpu_before = 0;
  double switches_before = 0;

  void begin_window() {
    cpu_before = thread_cpu_seconds(thread);
    switches_before = thread_switches(tid);
  }
  void end_window(double wall_seconds) {
    shares.push_back((thread_cpu_seconds(thread) - cpu_before) / wall_seconds);
    wakes.push_back((thread_switches(tid) - switches_before) / wall_seconds);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds total(argc > 1 ? std::atoi(argv[1]) : 60);
  const auto windows = std::max<long long>(1, total / window);

  velmoranth_test::XSession session;
  session.copy_with_xclip("UTF8_STRING", velmoranth_test::bytes_of("on the clipboard while idle"));
  const auto window_system = platform::make_window_system({.display = session.display(), .limits = {}});
  const auto clipboard = platform::make_system_clipboard({.display = session.display(), .limits = {}});
  RunningWatcher told(clipboard, window_system);
  RunningWatcher polling(std::make_shared<NoticeHidingClipboard>(clipboard), window_system);

  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> counter{7};
  Measured watcher{"clipboard watcher (X11, XFixes)"};
  Measured poller{"watcher polling every 40 ms"};
  Measured least{"least poll (40 ms sleep, atomic)"};
  const auto watch = [](Measured& measured, RunningWatcher& running) {
    measured.thread = std::thread([&] {
      measured.tid = gettid();
      running.watcher->clipboard_watch_loop(*running.engine);
    });
  };
  watch(watcher, told);
  watch(poller, polling);
  least.thread = std::thread([&] {
    least.tid = gettid();
    std::uint32_t last = counter.load(std::memory_order_relaxed);
    while (!stop.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(poll_interval);
      const std::uint32_t now = counter.load(std::memory_order_relaxed);
      if (now != last) last = now;
    }
  });

  std::this_thread::sleep_for(2s);
  std::vector<double> ratios;
  for (long long i = 0; i < windows; ++i) {
    for (Measured* measured : {&watcher, &poller, &least}) measured->begin_window();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
    for (Measured* measured : {&watcher, &poller, &least}) measured->end_window(wall.count());
    ratios.push_back(watcher.shares.back() / least.shares.back());
  }
  told.watcher->stop_watching();
  polling.watcher->stop_watching();
  stop = true;
  for (Measured* measured : {&watcher, &poller, &least}) measured->thread.join();

  std::printf("idle cost, %lld windows of %lld s: CPU in cores, wake-ups per second (medians)\n", windows,
              static_cast<long long>(window.count()));
  for (const Measured* measured : {&watcher, &poller, &least}) {
    std::printf("  %-34s CPU %.6f   wake-ups %6.2f\n", measured->name, median(measured->shares),
                median(measured->wakes));
  }
  std::printf("  watcher / least poll CPU           median %.3f, spread %.3f .. %.3f (target at most 0.1)\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
