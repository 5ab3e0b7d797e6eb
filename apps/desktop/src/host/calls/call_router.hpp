#pragma once

#include <functional>

#include "commands/command_call.hpp"
#include "host/calls/plugin_commands.hpp"

namespace velmoranth_desktop_lib::host {

// Where each page call goes: a framework command ("plugin:…") is checked against the allow-list by the
// calling window's label and carried out here; every other command goes to `application`, the handler the
// setup installs, and is rejected with a text while there is none. Main thread.
void route_page_call(const PluginServices& services,
                     const std::function<void(commands::CommandCall)>& application,
                     commands::CommandCall call);

}  // namespace velmoranth_desktop_lib::host
