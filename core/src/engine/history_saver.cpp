/*
 * Writes the history list to disk, either from the background loop after a change or directly
 * through a flush. Both take a copy of the list together with its revision under the engine lock
 * and hand it to write_history_revision, so no file is written while that lock is held. The saved
 * revision in `historySaved` is what they share: it tells them whether there is anything to write
 * and keeps an older copy from replacing a newer one.
 */
#include "engine/history_saver.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "engine/caught_exception.hpp"
#include "engine/engine.hpp"
#include "engine/held_files.hpp"
#include "engine/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

struct RevisedHistory {
  std::vector<store::HistoryEntry> history;
  std::uint64_t revision = 0;
};

// The list with its revision, both read under the engine lock; nothing when `saved` is that revision.
std::optional<RevisedHistory> history_after(const Engine& engine, std::uint64_t saved) {
  return engine.with_state([&](const EngineState& state) -> std::optional<RevisedHistory> {
    const std::uint64_t revision = engine->historyRev.load();
    // Checked before the list is copied, so an unchanged history costs no copy.
    if (revision <= saved) return std::nullopt;
    return RevisedHistory{state.history, revision};
  });
}

std::uint64_t saved_revision(const Engine& engine) {
  return engine->historySaved.with([](const std::uint64_t& saved) { return saved; });
}

}  // namespace

// The `historySaved` lock is held through the file write, so the loop and a flush cannot write at
// once. If a flush has saved revision 8 while the loop still holds a copy of 7, the loop's call
// writes nothing and `on_disk` becomes 8.
util::Status write_history_revision(const Engine& engine, const std::vector<store::HistoryEntry>& history,
                                    std::uint64_t revision) {
  std::uint64_t on_disk = 0;
  util::Status written = engine->historySaved.with([&](std::uint64_t& saved) -> util::Status {
    if (revision > saved) {
      VM_TRY_STATUS(store::write_history_file(engine->store.data_dir, history));
      // Reached only after a successful write; a failure returns earlier and leaves the old
      // revision, so the same list still counts as unsaved.
      saved = revision;
    }
    on_disk = saved;
    return {};
  });
  // Runs after the lock is released, with the revision the disk really holds, which may be newer
  // than `revision`.
  if (written) delete_files_written_out(engine, on_disk);
  return written;
}

asio::awaitable<void> history_saver_loop(Engine engine) {
  for (;;) {
    co_await engine->historySaveNotify.wait();
    // The try block sits inside the loop so that an exception ends one pass and not the task.
    try {
      co_await engine->clock.sleep_for(engine->config.limits.historySaveDelay);
      std::optional<RevisedHistory> copy = history_after(engine, saved_revision(engine));
      // A flush may have written the list during the delay.
      if (!copy) continue;
      // The next change tries again. The job is made before the co_await: g++ 12 destroys a lambda temporary
      // inside a co_await expression twice.
      auto write = [engine, copy = std::move(*copy)] {
        if (auto written = write_history_revision(engine, copy.history, copy.revision); !written) {
          VM_LOG_WARN(log_target, "history save: {}", written.error().full());
        }
      };
      co_await engine->runtime.spawn_blocking(std::move(write));
    } catch (...) {
      log_caught_exception("history saver", std::current_exception());
    }
  }
}

// Works through all three steps even when one fails, and returns the first failure.
util::Status flush_history(const Engine& engine) {
  util::Status outcome;
  const auto keep_first = [&outcome](util::Status status) {
    if (!status && outcome) outcome = std::move(status);
  };
  if (std::optional<RevisedHistory> copy = history_after(engine, saved_revision(engine))) {
    keep_first(write_history_revision(engine, copy->history, copy->revision)
                   .context("history save"));
  }
  keep_first(engine->store.configFile.wait_staged());
  keep_first(engine->store.outboxFile.wait_staged());
  return outcome;
}

}  // namespace velmoranth_core::engine
