#include "engine/identity.hpp"

#include "engine/engine.hpp"
#include "osinfo/os_label.hpp"

namespace velmoranth_core::engine {

protocol::DeviceIdentity local_identity(const Engine& engine) {
  protocol::DeviceIdentity identity;
  engine.with_state([&](const EngineState& state) {
    identity.id = state.config.deviceId;
    identity.name = state.config.settings.deviceName;
  });
  identity.platform = engine->config.platform;
  identity.port = engine->port;
  // Worked out once per process (engine start asks first), so this never waits on the system.
  identity.os = osinfo::os_label();
  return identity;
}

}  // namespace velmoranth_core::engine
