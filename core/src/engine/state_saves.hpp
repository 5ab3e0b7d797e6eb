#pragma once

// How engine operations persist "config.json", "outbox.json" and "received_clips.json": the content is staged
// under the engine lock, which orders the changes, and written by the file's one writer after the unlock, so
// that nothing waits on the disk while holding the engine lock.
//
//   engine.with_state([&](EngineState& state) { ...change...; stage_config(engine, state); });
//   write_staged(engine);
//
// Memory stays authoritative: a failed write is told to the user once and tried again every
// stateWriteRetry until the file holds the newest content. One caller must know that its save reached the
// disk, and waits for it without the lock: update_settings (the user hears of a failed save), which waits
// with the number stage_config gave, `engine->store.configFile.wait_written(n)`, and after a failure leaves
// the file to retry_state_write.

#include <cstdint>

namespace velmoranth_core::store {
class StateFileWriter;
}

namespace velmoranth_core::engine {

class Engine;
struct EngineState;

// Under the engine lock: the configuration, the outbox or the received clips, as the state holds them,
// become the newest content of their file. Gives the number of that content.
std::uint64_t stage_config(const Engine& engine, const EngineState& state);
std::uint64_t stage_outbox(const Engine& engine, const EngineState& state);
std::uint64_t stage_received_clips(const Engine& engine, const EngineState& state);

// After the unlock: starts a write on the blocking pool for each file whose newest staged content no write
// under way will reach.
void write_staged(const Engine& engine);

// After a write of `file` failed on the caller's thread, which told the user: the file is tried again after
// stateWriteRetry, and so on until it lands.
void retry_state_write(const Engine& engine, store::StateFileWriter& file);

}  // namespace velmoranth_core::engine
