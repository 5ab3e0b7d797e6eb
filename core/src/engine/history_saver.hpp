#pragma once

#include <asio/awaitable.hpp>

namespace velmoranth_core::engine {

class Engine;

// The engine task that keeps "history.json" in step: once woken by the history-save notifier it lets
// further changes gather for the save delay, copies the list and writes it on the blocking pool. Changes
// made during the delay leave one more wake-up, so one more write follows. A pass that fails is logged and
// the next change makes a new one. Runs for the life of the engine.
asio::awaitable<void> history_saver_loop(Engine engine);

}  // namespace velmoranth_core::engine
