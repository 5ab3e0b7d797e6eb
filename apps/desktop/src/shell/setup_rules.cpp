/*
 * Small setup decisions taken from plain inputs: launch arguments, a host name, and a marker file
 * together with the login switch.
 */
#include "shell/setup_rules.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "util/utf8.hpp"

namespace velmoranth_desktop_lib {

namespace fs = std::filesystem;

bool launched_hidden(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--hidden") != arguments.end();
}

std::string default_device_name(const std::optional<std::string>& host_name) {
  constexpr std::string_view suffix = ".local";
  if (!host_name || !velmoranth_core::util::is_valid_utf8(*host_name)) return "Desktop";
  // "desk.local.local" loses the suffix twice and gives "desk"; ".local" alone becomes empty and
  // falls back to "Desktop".
  std::string_view name = *host_name;
  while (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return name.empty() ? "Desktop" : std::string(name);
}

void apply_login_start_rule(const fs::path& data_folder, const LoginStart& login_start) {
  const fs::path marker = data_folder / login_start_marker;
  std::error_code error;
  // With the error code a failed lookup returns false instead of throwing, so it is treated as a
  // first run.
  if (!fs::exists(marker, error)) {
    if (!login_start.enable()) return;
    // A marker that cannot be written only means the next start enables again.
    std::ofstream(marker, std::ios::binary | std::ios::trunc) << '1';
    return;
  }
  // A state that cannot be read counts as switched off, so nothing is enabled.
  const auto enabled = login_start.is_enabled();
  if (enabled && *enabled) static_cast<void>(login_start.enable());
}

}  // namespace velmoranth_desktop_lib
