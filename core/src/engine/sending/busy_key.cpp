/*
 * The constructor inserts nothing, so the key must already be in the busy set; the destructor
 * erases it before the optional wake.
 */
#include "engine/sending/busy_key.hpp"

#include <utility>

namespace velmoranth_core::engine {

BusyKeyRelease::BusyKeyRelease(Engine engine, std::string key, bool wake_snapshot)
    : engine_(std::move(engine)), key_(std::move(key)), wake_snapshot_(wake_snapshot) {}

BusyKeyRelease::~BusyKeyRelease() {
  engine_.with_state([&](EngineState& state) { state.busy.erase(key_); });
  if (wake_snapshot_) engine_->snapshotNotify.fire();
}

}  // namespace velmoranth_core::engine
