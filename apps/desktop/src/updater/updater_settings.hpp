#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::updater {

// What this build is, in the words of the update feed: the operating system, the processor and the
// installer kind.
struct BuildTarget {
  std::string os;
  std::string arch;
  std::string bundle_type;
};

// The target this program was built for: "linux", "x86_64", "deb" here; "windows", "x86_64", "nsis" there.
BuildTarget this_build_target();

// The names looked up in a feed's "platforms", in order: "os-arch-bundle", then "os-arch".
std::vector<std::string> target_names(const BuildTarget& target);

// Limits of every request: a connection must be made within `connect_timeout`, and a transfer that moves
// fewer than `low_speed_bytes` a second for `low_speed_time` fails.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
};

inline constexpr std::uint64_t mebibyte = 1024 * 1024;
inline constexpr std::uint64_t max_feed_bytes = mebibyte;
inline constexpr std::uint64_t default_max_package_bytes = 512 * mebibyte;

// Hands the verified package to the system's installer for it; fails when the installer cannot start or
// fails while the platform waits for it (Opener::open_package).
using PackageOpener = std::function<velmoranth_core::util::Status(const std::filesystem::path& package)>;

struct UpdaterSettings {
  // Feed addresses, tried in order; none means this build does not update itself.
  std::vector<std::string> endpoints;
  // Standard base64 of a minisign public-key file (comment line and key line).
  std::string pubkey;
  std::string current_version;
  BuildTarget target = this_build_target();
  // A package above this is refused: it is held in memory until verified.
  std::uint64_t max_package_bytes = default_max_package_bytes;
  HttpLimits http;
  // The verified package is written to "<data_dir>/updates/".
  std::filesystem::path data_dir;
  PackageOpener open_package;
  // Writes what the history holds to disk before the program ends for the installer.
  std::function<void()> flush_history;
  // Ends the process with the code; returns only in tests.
  std::function<void(int code)> exit_process;
};

// The built-in update addresses and public key, or the environment's VELMORANTH_UPDATE_ENDPOINTS
// (comma-separated, white space around each address ignored, empty for none) and VELMORANTH_UPDATE_PUBKEY
// where they are set; white space around the key is ignored too.
struct UpdateSource {
  std::vector<std::string> endpoints;
  std::string pubkey;
};
UpdateSource configured_update_source();
// The same from given texts: a set variable (even empty) replaces the built-in value.
UpdateSource update_source_from(std::string_view built_in_endpoints, std::string_view built_in_pubkey,
                                const char* endpoints_variable, const char* pubkey_variable);

// Settings with the configured addresses and key, this build's version and target, and the default limits;
// the caller adds the data folder and the three hooks.
UpdaterSettings default_updater_settings();

}  // namespace velmoranth_desktop_lib::updater
