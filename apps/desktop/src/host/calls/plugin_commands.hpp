#pragma once

#include "autostart/autostart.hpp"
#include "commands/command_call.hpp"
#include "host/windows/qt_windows.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::host {

// What the framework commands act on.
struct PluginServices {
  QtWindowService& windows;
  // The start-at-login switch of this process, or why there is none.
  const velmoranth_core::util::Result<autostart::AutostartManager>& autostart;
};

// Carries out a framework command ("plugin:<plugin>|<command>") that the allow-list grants the calling
// window and the host implements; the arguments are a JSON object. Main thread. A command the host has no
// body for, arguments that are not an object or hold a value of the wrong type, and a window label
// without a window are rejected with a text.
void run_plugin_command(const PluginServices& services, commands::CommandCall call);

}  // namespace velmoranth_desktop_lib::host
