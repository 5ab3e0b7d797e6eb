#pragma once

// Values that the build decides (CMake cache variables), compiled into the program.

#include <string_view>

namespace velmoranth_desktop_lib::config::build_values {

// VELMORANTH_UPDATE_ENDPOINTS: the update feed's HTTPS addresses, comma-separated; empty for no updates.
extern const std::string_view update_endpoints;
// VELMORANTH_UPDATE_PUBKEY: the update-signing public key; empty for no updates.
extern const std::string_view update_pubkey;

}  // namespace velmoranth_desktop_lib::config::build_values
