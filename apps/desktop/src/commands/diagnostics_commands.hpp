#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// diagnostics and export_logs.
void add_diagnostics_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
