#pragma once

// The rules of application setup that need no running application.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_desktop_lib {

// The platform word peers and pages see for this device.
#ifdef _WIN32
inline constexpr std::string_view platform_name = "windows";
#else
inline constexpr std::string_view platform_name = "linux";
#endif

// Whether the process was launched to stay in the background: some argument, the program path included,
// is exactly "--hidden".
bool launched_hidden(const std::vector<std::string>& arguments);

// The device name to offer while the user has set none: the host name with every trailing ".local" taken
// off (case-sensitively, as often as it ends so), or "Desktop" when there is no name, it is not UTF-8 or
// nothing is left.
std::string default_device_name(const std::optional<std::string>& host_name);

// The start-at-login switch as setup sees it.
struct LoginStart {
  std::function<velmoranth_core::util::Result<bool>()> is_enabled;
  std::function<velmoranth_core::util::Status()> enable;
};

inline constexpr std::string_view login_start_marker = "autostart-initialized";

// Start at login on the first run only: without the marker in `data_folder`, enable and, when that worked,
// write the marker "1" (so a failed enable is tried again next time); with it, enable again only while the
// entry is still enabled, so that one the user switched off stays off. Every failure is absorbed.
void apply_login_start_rule(const std::filesystem::path& data_folder, const LoginStart& login_start);

}  // namespace velmoranth_desktop_lib
