/*
 * Decides whether a page may call a framework plugin command and words the refusal when it may
 * not. Two sorted compile-time tables drive the decision: one lists what is granted, the other
 * what the host carries out. A command must pass the grant check before the second table is
 * consulted, so an entry found only in the second table stays refused.
 */
#include "config/plugin_access.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velmoranth_desktop_lib::config {

namespace {

using namespace std::string_view_literals;

// Both windows hold the same grants; any other label holds none.
constexpr std::array kGrantedWindows{"main"sv, "quick"sv};

// "<plugin>|<command>", sorted, for binary search.
constexpr auto kGranted = std::to_array<std::string_view>({
    "app|bundle_type", "app|framework_version", "app|identifier", "app|name", "app|register_listener",
    "app|remove_listener", "app|supports_multiple_windows", "app|version",
    "autostart|disable", "autostart|enable", "autostart|is_enabled",
    "dialog|open", "dialog|save",
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked", "menu|is_enabled",
    "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove", "menu|remove_at",
    "menu|set_accelerator", "menu|set_as_app_menu", "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu", "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled",
    "menu|set_icon", "menu|set_text", "menu|text",
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join", "path|normalize",
    "path|resolve", "path|resolve_directory",
    "resources|close",
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path", "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    "webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|webview_position",
    "webview|webview_size",
    "window|activity_name", "window|available_monitors", "window|current_monitor", "window|cursor_position",
    "window|get_all_windows", "window|hide", "window|inner_position", "window|inner_size",
    "window|internal_toggle_maximize", "window|is_always_on_top", "window|is_closable", "window|is_decorated",
    "window|is_enabled", "window|is_focused", "window|is_fullscreen", "window|is_maximizable",
    "window|is_maximized", "window|is_minimizable", "window|is_minimized", "window|is_resizable",
    "window|is_visible", "window|monitor_from_point", "window|outer_position", "window|outer_size",
    "window|primary_monitor", "window|scale_factor", "window|scene_identifier", "window|set_focus",
    "window|set_theme", "window|show", "window|start_dragging", "window|theme", "window|title",
});
// Binary search needs sorted input, and a misplaced entry could be missed and its command refused.
// The check turns that mistake into a compile error. The order is by character, with a prefix
// first: "menu|remove" comes before "menu|remove_at".
static_assert(std::is_sorted(kGranted.begin(), kGranted.end()));

// The granted commands that the host carries out.
constexpr auto kImplemented = std::to_array<std::string_view>({
    "app|version", "autostart|disable", "autostart|enable", "autostart|is_enabled", "dialog|open",
    "dialog|save", "window|hide", "window|internal_toggle_maximize", "window|set_focus", "window|set_theme",
    "window|show", "window|start_dragging",
});
// Here a missed entry would make a working command look unsupported.
static_assert(std::is_sorted(kImplemented.begin(), kImplemented.end()));

// Matches the whole key with exact case; `sorted` must be in ascending order.
bool contains(std::span<const std::string_view> sorted, std::string_view key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

}  // namespace

// From "main", "plugin:window|hide" loses its prefix, is found in both tables and gives
// `Implemented`, while "plugin:window|title" is found only in the first and gives `NotSupported`.
// The same calls from a window labelled "other" are refused, and so is "window|hide" without the
// prefix.
PluginAccess plugin_access(std::string_view identifier, std::string_view window_label) {
  constexpr std::string_view prefix = "plugin:";
  if (!identifier.starts_with(prefix)) return PluginAccess::Refused;
  const std::string_view command = identifier.substr(prefix.size());
  const bool granted = contains(kGranted, command) &&
                       std::find(kGrantedWindows.begin(), kGrantedWindows.end(), window_label) != kGrantedWindows.end();
  if (!granted) return PluginAccess::Refused;
  return contains(kImplemented, command) ? PluginAccess::Implemented : PluginAccess::NotSupported;
}

// Each value other than `NotSupported` gets the "not allowed" wording, so callers should ask for a
// text only after ruling out `Implemented`. For example, "plugin:window|title" with `NotSupported`
// gives "plugin:window|title is not supported".
std::string plugin_refusal_text(PluginAccess access, std::string_view identifier, std::string_view window_label) {
  if (access == PluginAccess::NotSupported) return std::string(identifier) + " is not supported";
  return std::string(identifier) + " is not allowed on window " + std::string(window_label);
}

// Counts table entries, not distinct names: the sort check accepts equal neighbours, so a repeated
// entry would count twice.
std::size_t granted_plugin_command_count() { return kGranted.size(); }

}  // namespace velmoranth_desktop_lib::config
