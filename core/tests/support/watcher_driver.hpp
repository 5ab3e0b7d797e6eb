#pragma once

// The clipboard watcher on its own thread, over an engine the harness prepared, moved on by the harness's
// manual clock one poll interval at a time:
//
//   EngineHarness harness;
//   WatcherDriver driver(harness, windows);   // the engine is prepared; change its state here
//   driver.start();                           // the watcher has taken the clipboard's content as seen
//   harness.clipboard->copy(TextClip{"new"});
//   driver.look();                            // one poll interval: the watcher looked once, tasks settled

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/window_system.hpp"
#include "engine/clipboard_watcher.hpp"
#include "engine/engine.hpp"
#include "runtime/clock.hpp"
#include "runtime/fake/manual_clock.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {

// The manual clock, counting the waits that plain threads begin, so that a test knows when the watcher is
// back in its wait after a look.
class ThreadWaitCountingClock final : public velmoranth_core::runtime::Clock {
 public:
  explicit ThreadWaitCountingClock(velmoranth_core::runtime::fake::ManualClock& base) : base_(base) {}

  Instant now() const override { return base_.now(); }
  std::int64_t wall_ms() const override { return base_.wall_ms(); }
  asio::awaitable<void> sleep_until(Instant deadline) override { return base_.sleep_until(deadline); }
  void sleep_until_blocking(Instant deadline) override {
    {
      std::lock_guard lock(mutex_);
      ++waits_;
    }
    changed_.notify_all();
    base_.sleep_until_blocking(deadline);
  }

  std::size_t waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  [[nodiscard]] bool wait_for_waits(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waits_ >= count; });
  }

 private:
  velmoranth_core::runtime::fake::ManualClock& base_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t waits_ = 0;
};

class WatcherDriver {
 public:
  using Adjust = std::function<void(velmoranth_core::engine::EngineConfig&)>;

  // Prepares the engine with the harness's start record, the watcher's clock in it, changed by `adjust`.
  WatcherDriver(EngineHarness& harness, std::shared_ptr<velmoranth_core::apps::WindowSystem> windows,
                const Adjust& adjust = {})
      : harness_(harness),
        clock_(harness.clock),
        watcher_(std::make_shared<velmoranth_core::engine::PollingClipboardWatcher>(std::move(windows))) {
    velmoranth_core::engine::EngineConfig config = harness.config();
    config.clock = &clock_;
    if (adjust) adjust(config);
    auto prepared = harness.prepare(std::move(config));
    if (!prepared) throw std::runtime_error(prepared.error().full());
    engine_.emplace(std::move(prepared).value());
  }
  WatcherDriver(const WatcherDriver&) = delete;
  WatcherDriver& operator=(const WatcherDriver&) = delete;
  ~WatcherDriver() {
    if (!thread_.joinable()) return;
    watcher_->request_stop();
    static_cast<void>(harness_.clock.advance(poll_interval));
    thread_.join();
  }

  const velmoranth_core::engine::Engine& engine() const { return *engine_; }
  velmoranth_core::engine::PollingClipboardWatcher& watcher() { return *watcher_; }

  // Starts the loop as the engine's start does, with `meanwhile` run after the start and before the loop's
  // thread; returns once it waits for its first look.
  void start(const std::function<void()>& meanwhile = {}) {
    watcher_->take_start_counter(*engine_);
    if (meanwhile) meanwhile();
    thread_ = std::thread([this] { watcher_->clipboard_watch_loop(*engine_); });
    ASSERT_TRUE(clock_.wait_for_waits(1));
  }

  // Moves time on by `step`, which brings the next look; returns once the watcher has looked and waits again,
  // and the engine's tasks settled.
  void look(velmoranth_core::runtime::Clock::Duration step = poll_interval) {
    const std::size_t before = clock_.waits();
    ASSERT_TRUE(harness_.clock.advance(step));
    ASSERT_TRUE(clock_.wait_for_waits(before + 1));
    ASSERT_TRUE(harness_.runtime.settle());
  }

  // The time of the next look (exact between looks).
  velmoranth_core::runtime::Clock::Instant next_look_at() const {
    return harness_.clock.now() + poll_interval;
  }

  // The texts of the history, newest first.
  std::vector<std::string> history_texts() const {
    return engine_->with_state([](const velmoranth_core::engine::EngineState& state) {
      std::vector<std::string> texts;
      for (const auto& entry : state.history) texts.push_back(entry.text.value_or(entry.name.value_or("")));
      return texts;
    });
  }

  static constexpr std::chrono::milliseconds poll_interval{40};

 private:
  EngineHarness& harness_;
  ThreadWaitCountingClock clock_;
  std::shared_ptr<velmoranth_core::engine::PollingClipboardWatcher> watcher_;
  std::optional<velmoranth_core::engine::Engine> engine_;
  std::thread thread_;
};

}  // namespace velmoranth_test
