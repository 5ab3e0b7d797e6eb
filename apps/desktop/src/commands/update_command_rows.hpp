#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// check_update and install_update, over the context's updater settings; neither needs the engine.
void add_update_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
