#pragma once

// Which framework plugin commands a page may call, by the label of its window: the compiled-in allow-list
// that both windows share. The program's own commands are outside it.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmoranth_desktop_lib::config {

enum class PluginAccess {
  // Granted and carried out by the host.
  Implemented,
  // Granted, but the host has no such operation.
  NotSupported,
  // Not granted to this window, or no plugin command at all.
  Refused,
};

// The access of `identifier` ("plugin:<plugin>|<command>") from the window labelled `window_label`.
PluginAccess plugin_access(std::string_view identifier, std::string_view window_label);

// What a page's failed call receives: "{identifier} is not supported" or "{identifier} is not allowed on
// window {label}".
std::string plugin_refusal_text(PluginAccess access, std::string_view identifier, std::string_view window_label);

// The number of commands on the allow-list.
std::size_t granted_plugin_command_count();

}  // namespace velmoranth_desktop_lib::config
