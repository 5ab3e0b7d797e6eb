// The allow-list of plugin commands by window label.

#include <gtest/gtest.h>

#include "config/plugin_access.hpp"

using velmoranth_desktop_lib::config::plugin_access;
using velmoranth_desktop_lib::config::plugin_refusal_text;
using velmoranth_desktop_lib::config::PluginAccess;

// Names are matched exactly: a capital letter, a trailing space or a missing "plugin:" is enough
// for a refusal, and internal_toggle_maximize being granted does not grant toggle_maximize.
// NotSupported stands apart from Refused for commands that the list grants but the program does
// not carry out.
TEST(PluginAccess, GrantsByCommandAndWindowLabel) {
  const struct {
    const char* identifier;
    PluginAccess access;
  } both_windows[] = {
      {"plugin:window|set_theme", PluginAccess::Implemented},
      {"plugin:window|start_dragging", PluginAccess::Implemented},
      {"plugin:window|internal_toggle_maximize", PluginAccess::Implemented},
      {"plugin:dialog|open", PluginAccess::Implemented},
      {"plugin:dialog|save", PluginAccess::Implemented},
      {"plugin:autostart|is_enabled", PluginAccess::Implemented},
      {"plugin:app|version", PluginAccess::Implemented},
      {"plugin:window|title", PluginAccess::NotSupported},
      {"plugin:event|listen", PluginAccess::NotSupported},
      {"plugin:menu|popup", PluginAccess::NotSupported},
      {"plugin:window|close", PluginAccess::Refused},
      {"plugin:window|set_size", PluginAccess::Refused},
      {"plugin:window|create", PluginAccess::Refused},
      {"plugin:window|toggle_maximize", PluginAccess::Refused},
      {"plugin:dialog|message", PluginAccess::Refused},
      {"plugin:app|exit", PluginAccess::Refused},
      {"plugin:webview|print", PluginAccess::Refused},
      {"plugin:updater|check", PluginAccess::Refused},
      {"plugin:updater|download_and_install", PluginAccess::Refused},
      {"plugin:opener|open_path", PluginAccess::Refused},
      {"plugin:opener|open_url", PluginAccess::Refused},
      {"plugin:opener|reveal_item_in_dir", PluginAccess::Refused},
      {"plugin:global-shortcut|register", PluginAccess::Refused},
      {"plugin:global-shortcut|unregister_all", PluginAccess::Refused},
      {"plugin:Window|show", PluginAccess::Refused},
      {"plugin:window|show ", PluginAccess::Refused},
      {"plugin:window", PluginAccess::Refused},
      {"window|show", PluginAccess::Refused},
      {"plugin:", PluginAccess::Refused},
  };
  for (const auto& test : both_windows) {
    for (const char* label : {"main", "quick"})
      EXPECT_EQ(plugin_access(test.identifier, label), test.access) << test.identifier << " on " << label;
    // Under any other label even the implemented commands are refused. The label too is compared
    // whole, so "Main" and "main2" do not pass for "main", and "*" is not a wildcard.
    for (const char* label : {"other", "", "Main", "main2", "*"})
      EXPECT_EQ(plugin_access(test.identifier, label), PluginAccess::Refused) << test.identifier << " on " << label;
  }
  // Pins the size of the whole list, as the table above covers only part of it. A command added or
  // removed elsewhere shows up here, and this number has to be changed along with the list.
  EXPECT_EQ(velmoranth_desktop_lib::config::granted_plugin_command_count(), 102u);
}

TEST(PluginAccess, RefusalTextsNameTheCommandAndTheWindow) {
  // This text leaves out the window, since the command is unsupported wherever it is called from;
  // only a refusal depends on the label and names it.
  EXPECT_EQ(plugin_refusal_text(PluginAccess::NotSupported, "plugin:window|title", "main"),
            "plugin:window|title is not supported");
  EXPECT_EQ(plugin_refusal_text(PluginAccess::Refused, "plugin:window|close", "quick"),
            "plugin:window|close is not allowed on window quick");
}
