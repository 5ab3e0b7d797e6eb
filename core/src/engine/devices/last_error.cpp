/*
 * Edits the row under the engine lock, and wakes the snapshot pusher after release if the lambda
 * reported a change.
 */
#include "engine/devices/last_error.hpp"

#include <utility>

#include "engine/engine.hpp"

namespace velmoranth_core::engine {

void set_device_last_error(const Engine& engine, std::string_view id, std::optional<std::string> message,
                           bool mark_offline) {
  const bool changed = engine.with_state([&](EngineState& state) {
    const auto row = state.devices.find(std::string(id));
    if (row == state.devices.end()) return false;
    DeviceState& device = row->second;
    // Absent equals absent, so a success following a success ends here without a wake-up unless
    // mark_offline clears a set lastSeen.
    if (device.lastError == message) {
      if (!mark_offline || !device.lastSeen) return false;
      device.lastSeen.reset();
      return true;
    }
    device.lastError = std::move(message);
    if (mark_offline) device.lastSeen.reset();
    return true;
  });
  if (changed) engine->snapshotNotify.fire();
}

}  // namespace velmoranth_core::engine
