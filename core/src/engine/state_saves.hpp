#pragma once

// How engine operations persist "config.json" and "outbox.json": the content is staged under the engine
// lock, which orders the changes, and written by the file's one writer after the unlock, so that nothing
// waits on the disk while holding the engine lock.
//
//   engine.with_state([&](EngineState& state) { ...change...; stage_config(engine, state); });
//   write_staged(engine);
//
// A failed background write is dropped: memory stays authoritative and the next successful write brings the
// file up to date. Two callers must know that their save reached the disk, and wait for it without the lock:
// engine start (store::save_config; a failure ends the start) and update_settings (the user hears of a
// failed save), which waits with the number stage_config gave: `engine->store.configFile.wait_written(n)`.

#include <cstdint>

namespace velmoranth_core::engine {

class Engine;
struct EngineState;

// Under the engine lock: the configuration, or the outbox, as the state holds it becomes the newest content
// of its file. Gives the number of that content.
std::uint64_t stage_config(const Engine& engine, const EngineState& state);
std::uint64_t stage_outbox(const Engine& engine, const EngineState& state);

// After the unlock: starts a write on the blocking pool for each file whose newest staged content no write
// under way will reach.
void write_staged(const Engine& engine);

}  // namespace velmoranth_core::engine
