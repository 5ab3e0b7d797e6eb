#include "engine/capture/clipboard_watcher.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "apps/app_ref.hpp"
#include "clipboard/content_hash.hpp"
#include "engine/capture/clipboard_capture.hpp"
#include "engine/capture/echo.hpp"
#include "engine/engine.hpp"
#include "engine/capture/ingest_clip.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

// Reads the clipboard and records its content as the last content seen, without stamping a time; a read that
// gives nothing or fails records nothing.
void record_present_content(const Engine& engine, clipboard::ClipboardBackend& clipboard) {
  auto read = clipboard.read();
  if (!read || !*read) return;
  std::string hash = clipboard::clip_content_hash(**read);
  engine.with_echo([&](EchoState& echo) { echo.lastHash = std::move(hash); });
}

// Whether the program of the window in front is one whose copies are never shared. The list is copied under
// the engine lock; the window system is asked after it is released.
bool excluded_program_in_front(const Engine& engine, apps::WindowSystem& windows) {
  const std::vector<store::AppRef> excluded =
      engine.with_state([](const EngineState& state) { return state.config.settings.excludedApps; });
  if (excluded.empty()) return false;
  const std::optional<store::AppRef> in_front = apps::window_exe_name(windows, windows.foreground());
  if (!in_front) return false;
  return std::any_of(excluded.begin(), excluded.end(),
                     [&](const store::AppRef& app) { return app.id == in_front->id; });
}

// One look at the clipboard; each test that says "not this" ends it.
void watch_tick(const Engine& engine, clipboard::ClipboardBackend& clipboard, apps::WindowSystem& windows,
                std::optional<std::uint32_t>& last_counter) {
  if (const std::optional<std::uint32_t> counter = clipboard.sequence_number()) {
    if (last_counter == counter) return;
    last_counter = counter;
    const bool own_write =
        engine.with_echo([&](const EchoState& echo) { return echo.ownWriteSeq == counter; });
    if (own_write) return;
  }
  if (clipboard.is_excluded()) return;
  if (excluded_program_in_front(engine, windows)) {
    // Remembered, so that the same content copied again from another program is not taken either.
    record_present_content(engine, clipboard);
    return;
  }
  const bool skip_apple_peers = clipboard.skip_apple_peers();

  auto read = clipboard.read();
  if (!read) {
    VM_LOG_DEBUG(log_target, "clipboard read: {}", read.error().outer());
    return;
  }
  if (!*read) return;
  VM_LOG_DEBUG(steps_log_target, "clipboard read");
  clipboard::CapturedClip clip = std::move(**read);
  std::string hash = clipboard::clip_content_hash(clip);

  const std::int64_t now_ms = engine->clock.wall_ms();
  const bool seen_last = engine.with_echo([&](EchoState& echo) {
    if (echo.lastHash == hash) return true;
    echo.lastHash = hash;
    echo.lastChangeMs = now_ms;
    return false;
  });
  if (seen_last) return;
  // Decided after the content was recorded: what is copied during a pause stays untaken after it too.
  if (engine.with_state([](const EngineState& state) { return state.paused; })) return;

  std::optional<EchoKey> key = clip_echo_key(clip, hash);
  VM_LOG_DEBUG(steps_log_target, "clipboard keyed");
  if (key && remember_echo(engine, std::move(*key))) {
    VM_LOG_DEBUG(log_target, "echo ignored");
    return;
  }
  util::Status ingested = ingest_clip(engine, std::move(clip), std::move(hash), false, skip_apple_peers);
  if (!ingested) VM_LOG_WARN(log_target, "local clip: {}", ingested.error().full());
}

void log_failed_pass(std::exception_ptr failure) {
  VM_LOG_WARN(log_target, "clipboard watch: {}", util::exception_text(failure));
}

}  // namespace

void PollingClipboardWatcher::take_start_counter(const Engine& engine) {
  try {
    start_counter_ = engine->clipboard->sequence_number();
  } catch (...) {
    log_failed_pass(std::current_exception());
  }
}

void PollingClipboardWatcher::clipboard_watch_loop(Engine engine) {
  const std::shared_ptr<clipboard::ClipboardBackend> clipboard = engine->clipboard;
  std::optional<std::uint32_t> last_counter = start_counter_;
  try {
    if (!last_counter) last_counter = clipboard->sequence_number();
    record_present_content(engine, *clipboard);
    // What was read may be a copy made since the start rather than what was there: the first pass takes it.
    if (last_counter && clipboard->sequence_number() != last_counter) {
      engine.with_echo([](EchoState& echo) { echo.lastHash.reset(); });
    }
  } catch (...) {
    log_failed_pass(std::current_exception());
  }
  // Taken once: after each wait the pass should touch as little as it can.
  runtime::Clock& clock = engine->clock;
  const auto poll_interval = engine->config.pollInterval;
  const std::stop_token stopping = stop_.get_token();
  while (!stopping.stop_requested()) {
    try {
      // Sleeping until the clipboard tells of a change leaves an idle clipboard without a single wake-up;
      // where it tells of none, the counter is looked at every poll interval.
      if (!last_counter || !clipboard->wait_for_change(*last_counter, stopping)) {
        clock.sleep_for_blocking(poll_interval);
      }
      // An unmoved counter is nothing to look at, so most passes take no lock; stop_watching waits only for
      // looks that can take a copy.
      if (const std::optional<std::uint32_t> counter = clipboard->sequence_number();
          counter && counter == last_counter) {
        continue;
      }
      const std::lock_guard looking(look_);
      if (stopping.stop_requested()) break;
      watch_tick(engine, *clipboard, *windows_, last_counter);
    } catch (...) {
      log_failed_pass(std::current_exception());
    }
  }
}

void PollingClipboardWatcher::stop_watching() {
  stop_.request_stop();
  const std::lock_guard no_look_in_progress(look_);
}

}  // namespace velmoranth_core::engine
