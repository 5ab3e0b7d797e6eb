#pragma once

// The application configuration compiled into the program: nothing of it is read from a file at run time.
// Built once per process and read-only afterwards.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/rgba_image.hpp"
#include "updater/updater_settings.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::config {

inline constexpr std::string_view product_name = "Velmoranth";
inline constexpr std::string_view version_text = "0.1.0";
// Also the name of the application data folder.
inline constexpr std::string_view identifier = "dev.velmoranth.desktop";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

enum class WindowTheme { Light, Dark };

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
};

// One window the application creates at start. Sizes in logical pixels.
struct WindowConfig {
  std::string label;
  // A page of the embedded front end.
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  std::optional<WindowTheme> theme;
  std::optional<Rgba> background_color;
};

struct SecurityConfig {
  // Applied to every page served from the embedded front end.
  std::string content_security_policy;
  // The one folder, relative to the application data folder, whose files (and those below it) the asset
  // protocol serves.
  std::string asset_scope_folder;
};

struct AppContext {
  PackageIdentity package;
  // "main" first, then "quick".
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  // The update feed's addresses and signing key: the build's (CMake cache variables VELMORANTH_UPDATE_ENDPOINTS
  // and VELMORANTH_UPDATE_PUBKEY) unless the environment sets its own.
  updater::UpdateSource updater;
  // What windows without an icon of their own show (both do); none when it could not be loaded.
  std::optional<velmoranth_core::media::RgbaImage> default_window_icon;
};

// Loads the default window icon from the program's own resources.
using IconLoader = std::function<velmoranth_core::util::Result<velmoranth_core::media::RgbaImage>()>;

// The configuration with the icon from `load_icon`; a failed load only logs a warning and leaves the
// context without a default window icon.
AppContext build_app_context(const IconLoader& load_icon);

}  // namespace velmoranth_desktop_lib::config
