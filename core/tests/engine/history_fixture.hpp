#pragma once

// A prepared engine (no task running) with a given history and limit, for the operations that change the
// history. Every wake-up of the history saver's and the snapshot pusher's notifiers is recorded with what the
// woken task saw, so that tests see both that a change woke them and that it was complete when it did.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "engine/engine.hpp"
#include "runtime/notifier.hpp"
#include "store/history.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {

// What a woken task saw at the moment it woke.
struct SeenAtWake {
  std::uint64_t rev = 0;
  std::vector<std::string> ids;

  bool operator==(const SeenAtWake&) const = default;
};

class HistoryEngine {
 public:
  using Engine = velmoranth_core::engine::Engine;
  using EngineState = velmoranth_core::engine::EngineState;
  using HistoryEntry = velmoranth_core::store::HistoryEntry;

  explicit HistoryEngine(std::vector<HistoryEntry> history, std::uint64_t history_limit = 200)
      : engine_(prepared(harness_)) {
    engine_.with_state([&](EngineState& state) {
      state.history = std::move(history);
      state.config.settings.historyLimit = history_limit;
    });
    watch(engine_->historySaveNotify, saver_wakes_);
    watch(engine_->snapshotNotify, snapshot_wakes_);
  }

  const Engine& engine() const { return engine_; }
  const std::filesystem::path& folder() const { return harness_.folder.path(); }
  std::int64_t now_ms() const { return harness_.clock.wall_ms(); }

  std::vector<HistoryEntry> history() const {
    return engine_.with_state([](const EngineState& state) { return state.history; });
  }
  std::vector<std::string> ids() const { return ids_of(engine_); }
  std::uint64_t rev() const { return engine_->historyRev.load(); }

  // The wake-ups so far, once the runtime has settled.
  std::vector<SeenAtWake> saver_wakes() { return settled(*saver_wakes_); }
  std::vector<SeenAtWake> snapshot_wakes() { return settled(*snapshot_wakes_); }

  // A file in the scratch folder with some content; its full path.
  std::string make_file(const std::string& name) const {
    const auto file = folder() / name;
    std::ofstream(file, std::ios::binary) << name;
    return file.string();
  }

 private:
  struct Wakes {
    std::mutex mutex;
    std::vector<SeenAtWake> seen;
  };

  static Engine prepared(EngineHarness& harness) {
    auto engine = harness.prepare();
    if (!engine) throw std::runtime_error(engine.error().full());
    return *engine;
  }

  static std::vector<std::string> ids_of(const Engine& engine) {
    return engine.with_state([](const EngineState& state) {
      std::vector<std::string> ids;
      for (const auto& entry : state.history) ids.push_back(entry.id);
      return ids;
    });
  }

  void watch(velmoranth_core::runtime::Notifier& notifier, const std::shared_ptr<Wakes>& wakes) {
    harness_.runtime.spawn([engine = engine_, &notifier, wakes]() -> asio::awaitable<void> {
      for (;;) {
        co_await notifier.wait();
        SeenAtWake seen{engine->historyRev.load(), ids_of(engine)};
        std::lock_guard lock(wakes->mutex);
        wakes->seen.push_back(std::move(seen));
      }
    });
  }

  std::vector<SeenAtWake> settled(Wakes& wakes) {
    if (!harness_.runtime.settle()) throw std::runtime_error("the runtime did not settle");
    std::lock_guard lock(wakes.mutex);
    return wakes.seen;
  }

  EngineHarness harness_;
  std::shared_ptr<Wakes> saver_wakes_ = std::make_shared<Wakes>();
  std::shared_ptr<Wakes> snapshot_wakes_ = std::make_shared<Wakes>();
  Engine engine_;
};

// A text entry with the content hash of a text clip holding `text`, like every text entry the engine makes.
inline velmoranth_core::store::HistoryEntry text_entry(std::string id, const std::string& text,
                                                       std::int64_t ts = 0, bool pinned = false) {
  velmoranth_core::store::HistoryEntry entry;
  entry.id = std::move(id);
  entry.text = text;
  entry.size = text.size();
  entry.hash = velmoranth_core::clipboard::clip_content_hash(velmoranth_core::clipboard::TextClip{text});
  entry.ts = ts;
  entry.sourceName = "Laptop";
  entry.sourcePlatform = "windows";
  entry.pinned = pinned;
  return entry;
}

}  // namespace velmoranth_test
