#pragma once

#include <optional>
#include <string>

namespace velmoranth_core::platform {

// The computer's DNS host name as the system reports it, as UTF-8 text; nothing when the call fails or the
// name is not valid text (UTF-8, or UTF-16 on Windows), which no replacement character may stand in for.
std::optional<std::string> dns_host_name();

}  // namespace velmoranth_core::platform
