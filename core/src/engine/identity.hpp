#pragma once

#include "protocol/device_identity.hpp"

namespace velmoranth_core::engine {

class Engine;

// This device as it presents itself now: the configuration's device id, the settings' device name, the
// start record's platform, the bound port and the operating-system label. Takes the engine lock.
protocol::DeviceIdentity local_identity(const Engine& engine);

}  // namespace velmoranth_core::engine
