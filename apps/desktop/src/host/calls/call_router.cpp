/*
 * Splits page calls by the prefix of their name and uses up each call once: it is either failed
 * with a text or moved on to the code that runs it.
 */
#include "host/calls/call_router.hpp"

#include "config/plugin_access.hpp"

namespace velmoranth_desktop_lib::host {

void route_page_call(const PluginServices& services,
                     const std::function<void(commands::CommandCall)>& application,
                     commands::CommandCall call) {
  if (call.name.starts_with("plugin:")) {
    const config::PluginAccess access = config::plugin_access(call.name, call.window);
    if (access != config::PluginAccess::Implemented) {
      call.reply.fail(config::plugin_refusal_text(access, call.name, call.window));
      return;
    }
    run_plugin_command(services, std::move(call));
    return;
  }
  // Tested after the plugin branch, so plugin commands run even while no application handler is
  // set.
  if (!application) {
    call.reply.fail("command " + call.name + " cannot run: the application's commands are not ready");
    return;
  }
  application(std::move(call));
}

}  // namespace velmoranth_desktop_lib::host
