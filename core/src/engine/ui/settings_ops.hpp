#pragma once

#include "store/config.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// Replaces the settings with `settings`, adjusted: the device name trimmed of white space and cut to 64
// characters as kept_device_name does (the current name when that leaves nothing), the history limit
// clamped to 20..1000. When the configuration cannot be saved its error comes back, led by a Korean text of
// its cause, and nothing further happens, although the new settings stay in effect in memory and the file is
// written again until it holds them. Otherwise a rename is published to the beacons and multicast DNS, the
// history limit is applied and the user interface is told.
util::Status update_settings(const Engine& engine, store::Settings settings);

}  // namespace velmoranth_core::engine
