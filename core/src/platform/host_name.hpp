#pragma once

#include <optional>
#include <string>

namespace velmoranth_core::platform {

// The computer's DNS host name as the system reports it, as UTF-8 text in which whatever does not convert
// is replaced by U+FFFD; nothing when the call fails.
std::optional<std::string> dns_host_name();

}  // namespace velmoranth_core::platform
