#pragma once

#include <asio/awaitable.hpp>

#include "engine/event_sink.hpp"

namespace velmoranth_core::engine {

class Engine;

// Hands `snapshot` to the user interface; an exception the sink throws is logged and goes no further.
void send_snapshot(EventSink& sink, const Snapshot& snapshot);

// The engine task that keeps the user interface in step: once woken by the snapshot notifier it lets
// further changes gather for the snapshot debounce, builds a snapshot (with the history only when the
// history revision moved since the previous push) and hands it to the event sink. Wake-ups that arrive
// meanwhile leave one more pass. A pass that fails is logged and the next wake-up makes a new one. Runs for
// the life of the engine.
asio::awaitable<void> snapshot_pusher_loop(Engine engine);

}  // namespace velmoranth_core::engine
