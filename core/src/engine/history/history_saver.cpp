#include "engine/history/history_saver.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/caught_exception.hpp"
#include "engine/engine.hpp"
#include "engine/failure_text.hpp"
#include "engine/history/held_files.hpp"
#include "engine/log_target.hpp"
#include "engine/notices.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

struct RevisedHistory {
  std::string text;
  std::uint64_t revision = 0;
};

// The file's text of the list with its revision, both made under the engine lock; nothing when `saved` is
// that revision. The text is made from the list where it lies: a copy of the list would hold every text of
// the history once more until the write ends.
std::optional<RevisedHistory> history_after(const Engine& engine, std::uint64_t saved) {
  return engine.with_state([&](const EngineState& state) -> std::optional<RevisedHistory> {
    const std::uint64_t revision = engine->historyRev.load();
    if (revision <= saved) return std::nullopt;
    return RevisedHistory{store::history_json(state.history), revision};
  });
}

std::uint64_t saved_revision(const Engine& engine) {
  return engine->historySaved.with([](const std::uint64_t& saved) { return saved; });
}

// After a failed write: the retry interval, or a change and its save delay when one comes first.
asio::awaitable<void> wait_for_retry(const Engine& engine) {
  using namespace asio::experimental::awaitable_operators;
  auto retry = engine->clock.sleep_for(engine->config.limits.stateWriteRetry);
  auto change = engine->historySaveNotify.wait();
  auto ended = co_await (std::move(retry) || std::move(change));
  if (ended.index() == 1) co_await engine->clock.sleep_for(engine->config.limits.historySaveDelay);
}

}  // namespace

util::Status write_history_revision(const Engine& engine, std::string_view text, std::uint64_t revision) {
  std::uint64_t on_disk = 0;
  util::Status written = engine->historySaved.with([&](std::uint64_t& saved) -> util::Status {
    if (revision > saved) {
      VM_TRY_STATUS(store::write_history_text(engine->store.data_dir, text));
      saved = revision;
    }
    on_disk = saved;
    return {};
  });
  if (written) delete_files_written_out(engine, on_disk);
  return written;
}

asio::awaitable<void> history_saver_loop(Engine engine) {
  // The first failure of a run of them is told to the user; the others are only logged.
  bool failing = false;
  for (;;) {
    co_await engine->historySaveNotify.wait();
    try {
      co_await engine->clock.sleep_for(engine->config.limits.historySaveDelay);
      // Until the newest list has landed: a failed write is tried again with whatever the list is by then.
      for (;;) {
        std::optional<RevisedHistory> copy = history_after(engine, saved_revision(engine));
        if (!copy) break;
        // The job is made before the co_await: g++ 12 destroys a lambda temporary inside a co_await
        // expression twice.
        auto write = [engine, copy = std::move(*copy), told = failing] {
          util::Status written = write_history_revision(engine, copy.text, copy.revision);
          if (!written && !told) VM_LOG_WARN(log_target, "history save: {}", written.error().full());
          if (!written && told) VM_LOG_DEBUG(log_target, "history save: {}", written.error().full());
          return written;
        };
        const util::Status written = co_await engine->runtime.spawn_blocking(std::move(write));
        if (written) {
          if (failing) VM_LOG_INFO(log_target, "history saved again");
          failing = false;
          break;
        }
        if (!failing) {
          send_notice(*engine->events,
                      Notice{Notice::Error{state_write_failure_text("history.json", written.error())}});
        }
        failing = true;
        co_await wait_for_retry(engine);
      }
    } catch (...) {
      log_caught_exception("history saver", std::current_exception());
    }
  }
}

util::Status flush_history(const Engine& engine) {
  util::Status outcome;
  const auto keep_first = [&outcome](util::Status status) {
    if (!status && outcome) outcome = std::move(status);
  };
  if (std::optional<RevisedHistory> copy = history_after(engine, saved_revision(engine))) {
    keep_first(write_history_revision(engine, copy->text, copy->revision)
                   .context("history save"));
  }
  keep_first(engine->store.configFile.write_unless_landed());
  keep_first(engine->store.outboxFile.write_unless_landed());
  keep_first(engine->store.receivedClipsFile.write_unless_landed());
  return outcome;
}

}  // namespace velmoranth_core::engine
