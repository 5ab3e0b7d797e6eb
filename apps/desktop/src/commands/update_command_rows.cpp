/*
 * Connects the two update commands to the updater, handing over the context's runtime and update
 * source and passing the updater's result back unchanged. Installing also receives `emit_event`,
 * so the updater can send events while the command is still pending.
 */
#include "commands/update_command_rows.hpp"

#include "updater/update_commands.hpp"

namespace velmoranth_desktop_lib::commands {

namespace {

asio::awaitable<CommandResult> check_update(const CommandInput& input) {
  co_return co_await updater::check_update(input.context.runtime, input.context.updater);
}

asio::awaitable<CommandResult> install_update(const CommandInput& input) {
  co_return co_await updater::install_update(input.context.runtime, input.context.updater,
                                             input.context.emit_event);
}

}  // namespace

void add_update_commands(CommandTable& table) {
  add_async_command(table, "check_update", false, check_update);
  add_async_command(table, "install_update", false, install_update);
}

}  // namespace velmoranth_desktop_lib::commands
