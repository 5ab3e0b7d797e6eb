#pragma once

#include <string_view>

namespace velmoranth_desktop_lib::config {

// The policy of both windows: our own origin, the asset scheme's images, inline styles, and no network at
// all (the page bridge is no network connection). The asset packer writes it into every page with the
// scripts the page may run added, so the configuration and the served pages cannot drift apart.
inline constexpr std::string_view page_content_policy =
    "default-src 'self'; img-src 'self' asset: asset://localhost data:; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc:";

}  // namespace velmoranth_desktop_lib::config
