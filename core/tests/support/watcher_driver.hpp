#pragma once

// The clipboard watcher on its own thread, over an engine the harness prepared, moved on by the harness's
// manual clock one poll interval at a time, or, over a clipboard that tells of changes, by the changes
// themselves:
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
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "apps/window_system.hpp"
#include "clipboard/clipboard_backend.hpp"
#include "engine/capture/clipboard_watcher.hpp"
#include "engine/engine.hpp"
#include "runtime/clock.hpp"
#include "runtime/fake/manual_clock.hpp"
#include "support/engine_harness.hpp"
#include "support/forwarding_clipboard.hpp"
#include "support/hang_limit.hpp"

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

// The engine's clipboard, noting the change counter value the watcher waits past, so that a test knows when
// the watcher has dealt with every change so far.
class ChangeWaitNotingClipboard final : public ForwardingClipboard {
 public:
  using ForwardingClipboard::ForwardingClipboard;

  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override {
    {
      std::lock_guard lock(mutex_);
      waiting_past_ = seen;
    }
    changed_.notify_all();
    const bool told = ForwardingClipboard::wait_for_change(seen, std::move(stop));
    std::lock_guard lock(mutex_);
    waiting_past_.reset();
    return told;
  }

  // Returns once the watcher waits for a change past the counter's present value.
  [[nodiscard]] bool wait_until_caught_up() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, hang_limit, [&] {
      return waiting_past_ && waiting_past_ == base().sequence_number();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::uint32_t> waiting_past_;
};

// Whether `clipboard` tells of changes: asked with a stop already requested, such a wait returns at once.
inline bool tells_of_changes(velmoranth_core::clipboard::ClipboardBackend& clipboard) {
  std::stop_source stopped;
  stopped.request_stop();
  return clipboard.wait_for_change(0, stopped.get_token());
}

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
    if (tells_of_changes(*config.clipboard)) {
      noting_ = std::make_shared<ChangeWaitNotingClipboard>(config.clipboard);
      config.clipboard = noting_;
    }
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
    thread_ = std::thread([this] {
      watcher_->clipboard_watch_loop(*engine_);
      ended_.set_value();
    });
    if (noting_) {
      ASSERT_TRUE(noting_->wait_until_caught_up());
    } else {
      ASSERT_TRUE(clock_.wait_for_waits(1));
    }
  }

  // Moves time on by `step`, which brings the next look; returns once the watcher has looked and waits again,
  // and the engine's tasks settled. Over a clipboard that tells of changes, time stays: this returns once
  // the watcher has dealt with every change made so far.
  void look(velmoranth_core::runtime::Clock::Duration step = poll_interval) {
    if (noting_) {
      ASSERT_TRUE(noting_->wait_until_caught_up());
      ASSERT_TRUE(harness_.runtime.settle());
      return;
    }
    const std::size_t before = clock_.waits();
    ASSERT_TRUE(harness_.clock.advance(step));
    ASSERT_TRUE(clock_.wait_for_waits(before + 1));
    ASSERT_TRUE(harness_.runtime.settle());
  }

  // Whether the loop has returned by `limit` (time of the test's own, not the manual clock's).
  [[nodiscard]] bool loop_ended_within(std::chrono::steady_clock::duration limit) {
    return ended_future_.wait_for(limit) == std::future_status::ready;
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
  std::shared_ptr<ChangeWaitNotingClipboard> noting_;
  std::optional<velmoranth_core::engine::Engine> engine_;
  std::promise<void> ended_;
  std::future<void> ended_future_ = ended_.get_future();
  std::thread thread_;
};

}  // namespace velmoranth_test
