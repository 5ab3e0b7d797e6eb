// Idle cost of the clipboard watcher: one process with the X11 clipboard on a private Xvfb and an engine,
// first with the watcher off, then with it polling every 40 ms, the same wall time each (30 s, or the seconds
// given as the first argument). The figure is CPU seconds of the whole process per wall second; the watcher's
// cost is the difference, with a target below 0.005 of a core.

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/clipboard_watcher.hpp"
#include "platform/system_clipboard.hpp"
#include "platform/window_system.hpp"
#include "support/engine_harness.hpp"
#include "support/x_session.hpp"

namespace {

namespace engine = velmoranth_core::engine;
namespace platform = velmoranth_desktop_lib::platform;

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds the process spends per wall second over `wall`.
double cpu_per_wall_second(std::chrono::seconds wall) {
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(wall);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall_before;
  return (process_cpu_seconds() - cpu_before) / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds wall(argc > 1 ? std::atoi(argv[1]) : 30);
  velmoranth_test::XSession session;
  session.copy_with_xclip("UTF8_STRING", velmoranth_test::bytes_of("on the clipboard while idle"));

  velmoranth_test::EngineHarness harness;
  engine::EngineConfig config = harness.config();
  config.clock = nullptr;  // the system's clock: the watcher really waits
  config.clipboard = platform::make_system_clipboard({.display = session.display(), .limits = {}});
  auto prepared = harness.prepare(std::move(config));
  if (!prepared) throw std::runtime_error(prepared.error().full());
  const engine::Engine engine = *prepared;
  auto watcher = std::make_shared<engine::PollingClipboardWatcher>(
      platform::make_window_system({.display = session.display(), .limits = {}}));

  const double off = cpu_per_wall_second(wall);
  std::thread watching([&] { watcher->clipboard_watch_loop(engine); });
  const double on = cpu_per_wall_second(wall);
  watcher->request_stop();
  watching.join();

  std::printf("idle CPU over %lld s, in CPU seconds per wall second (cores):\n",
              static_cast<long long>(wall.count()));
  std::printf("  X11 clipboard, watcher off  %.6f\n", off);
  std::printf("  X11 clipboard, watcher on   %.6f\n", on);
  std::printf("  watcher's cost              %.6f (target below 0.005)\n", on - off);
  return 0;
}
