#include "engine/settings_ops.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/history_rules.hpp"
#include "engine/identity.hpp"
#include "store/store.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::engine {

namespace {

void adjust(store::Settings& settings, const std::string& default_name) {
  settings.deviceName =
      std::string(util::cut_scalars(util::trim_white_space(settings.deviceName), max_device_name_chars));
  if (settings.deviceName.empty()) settings.deviceName = default_name;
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
  adjust(settings, engine->config.defaultDeviceName);
  bool renamed = false;
  // The save runs under the engine lock, which orders it against every other configuration write.
  util::Status saved = engine.with_state([&](EngineState& state) {
    renamed = settings.deviceName != state.config.settings.deviceName;
    state.config.settings = std::move(settings);
    return store::save_config(engine->store, state.config);
  });
  if (!saved) return saved;
  if (renamed) publish_identity(engine);
  enforce_history_limit(engine);
  engine->snapshotNotify.fire();
  return {};
}

}  // namespace velmoranth_core::engine
