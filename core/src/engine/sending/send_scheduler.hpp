#pragma once

// The task that retries what was not delivered and keeps peers' histories in step.

#include <asio/awaitable.hpp>

namespace velmoranth_core::engine {

class Engine;

// One pass: starts an outbox flush for every online peer with queued items (none while paused; items past
// their age are dropped first), then a history sync for every peer history_sync_candidates picks (paused or
// not). A peer's batch that comes out empty only raises its sync mark. Starts the tasks without waiting.
void run_scheduler_pass(const Engine& engine);

// Runs a pass whenever the scheduler notifier fires, and at the latest every scheduler interval; a pass that
// fails is logged and the next one runs as usual. Never ends.
asio::awaitable<void> sync_scheduler_loop(Engine engine);

}  // namespace velmoranth_core::engine
