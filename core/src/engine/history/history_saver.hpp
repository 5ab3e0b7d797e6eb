#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string_view>

#include "store/history.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// The engine task that keeps "history.json" in step: once woken by the history-save notifier it lets
// further changes gather for the save delay, makes the file's text of the list and writes it on the
// blocking pool. Changes made during the delay leave one more wake-up, which writes only when the list moved
// on since. A write that fails is logged, told to the user once for a run of failures, and made again with the list of the moment
// after the retry interval, or a change's save delay when that comes first, until one lands. Runs for the life of the engine.
asio::awaitable<void> history_saver_loop(Engine engine);

// The one write path of "history.json": writes `text`, the file's text of the list at `revision`, unless
// that revision or a newer one is on disk already. Writes run one at a time, so the saver and a flush never
// land out of order. Once the file is in place, the files of entries it no longer lists are deleted.
util::Status write_history_revision(const Engine& engine, std::string_view text, std::uint64_t revision);

// Before the process ends: writes the history at once when it moved since the last save, then the newest
// configuration, outbox and received clips contents unless they are on disk, a content whose earlier write
// failed included. On this thread, with no engine lock held and not on a runtime worker. The first failure
// comes back; the other writes are still made.
util::Status flush_history(const Engine& engine);

}  // namespace velmoranth_core::engine
