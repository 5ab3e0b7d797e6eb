#pragma once

// The clipboard watcher: the body of the "clipboard-watch" thread, which turns each new copy made on this
// machine into a history entry. Most of its work is deciding what not to take: an unchanged clipboard, the
// engine's own writes, content its source marked as private, copies made while an excluded application is in
// front, the content it saw last, copies made while paused, and content that just came from a peer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "apps/window_system.hpp"
#include "engine/services.hpp"

namespace velmoranth_core::engine {

class PollingClipboardWatcher final : public ClipboardWatcher {
 public:
  explicit PollingClipboardWatcher(std::shared_ptr<apps::WindowSystem> windows)
      : windows_(std::move(windows)) {}

  void take_start_counter(const Engine& engine) override;
  // Takes the content already on the clipboard as seen, unless the counter has moved since the start, then
  // waits for the clipboard's change counter to move and ingests what is new. Where the clipboard tells of
  // changes the wait lasts until one comes; elsewhere the counter is looked at every poll interval of the
  // engine's clock (the wait comes first). Returns only after a stop.
  void clipboard_watch_loop(Engine engine) override;
  void stop_watching() override;

  // For tests: the loop returns at the end of its current poll interval, or at once from a wait for a change.
  void request_stop() { stop_.request_stop(); }
  // For tests: a stop was asked for, by request_stop or stop_watching.
  bool stop_requested() const { return stop_.stop_requested(); }

 private:
  std::shared_ptr<apps::WindowSystem> windows_;
  std::stop_source stop_;
  // Set before the loop's thread starts, read only by it.
  std::optional<std::uint32_t> start_counter_;
  // Held for each look that can take a copy, so that stop_watching can wait for the one in progress.
  std::mutex look_;
};

}  // namespace velmoranth_core::engine
