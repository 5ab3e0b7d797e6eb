/*
 * Supplies the settings, the source names and the basic record for an entry made on this device.
 * The getters copy under the engine lock, so a result does not follow later changes of the
 * settings. new_local_entry reads no locked state; its caller passes in names copied beforehand.
 */
#include "engine/history/local_entry.hpp"

#include <utility>

#include "engine/engine.hpp"
#include "engine/random_id.hpp"

namespace velmoranth_core::engine {

store::Settings current_settings(const Engine& engine) {
  return engine.with_state([](const EngineState& state) { return state.config.settings; });
}

LocalSourceNames local_source_names(const Engine& engine) {
  return engine.with_state([&](const EngineState& state) {
    return LocalSourceNames{.deviceName = state.config.settings.deviceName,
                            .platform = engine->config.platform};
  });
}

store::HistoryEntry new_local_entry(const Engine& engine, store::ClipKind kind, std::string hash,
                                    const LocalSourceNames& names) {
  store::HistoryEntry entry;
  entry.id = new_random_id();
  entry.kind = kind;
  entry.hash = std::move(hash);
  entry.ts = engine->clock.wall_ms();
  entry.sourceName = names.deviceName;
  entry.sourcePlatform = names.platform;
  return entry;
}

}  // namespace velmoranth_core::engine
