#include "engine/ui/settings_ops.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/devices/device_name.hpp"
#include "engine/engine.hpp"
#include "engine/failure_text.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/identity.hpp"
#include "engine/state_saves.hpp"
#include "store/store.hpp"

namespace velmoranth_core::engine {

namespace {

void adjust(store::Settings& settings) {
  settings.deviceName = kept_device_name(settings.deviceName);
  settings.historyLimit =
      std::clamp(settings.historyLimit, store::min_history_limit, store::max_history_limit);
}

void publish_identity(const Engine& engine) {
  protocol::DeviceIdentity identity = local_identity(engine);
  engine->identity.send(identity);
  engine->mdnsDaemon.with([&](const std::shared_ptr<MdnsResponder>& responder) {
    // The old registration stays in place; nothing better can be done until the next rename.
    if (responder) static_cast<void>(responder->register_identity(identity));
  });
}

}  // namespace

util::Status update_settings(const Engine& engine, store::Settings settings) {
  adjust(settings);
  bool renamed = false;
  // Staged under the engine lock, which orders it against every other configuration change; the user hears
  // of a failed save, so this caller waits for the write, without the lock.
  const std::uint64_t staged = engine.with_state([&](EngineState& state) {
    // A name left blank keeps the one the device has.
    if (settings.deviceName.empty()) settings.deviceName = state.config.settings.deviceName;
    renamed = settings.deviceName != state.config.settings.deviceName;
    state.config.settings = std::move(settings);
    return stage_config(engine, state);
  });
  if (util::Status saved = engine->store.configFile.wait_written(staged); !saved) {
    retry_state_write(engine, engine->store.configFile);
    const std::string text = state_write_failure_text("config.json", saved.error());
    return std::move(saved).error().context(text);
  }
  if (renamed) publish_identity(engine);
  enforce_history_limit(engine);
  engine->snapshotNotify.fire();
  return {};
}

}  // namespace velmoranth_core::engine
