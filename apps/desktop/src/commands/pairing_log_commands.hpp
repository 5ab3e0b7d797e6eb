#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// pair, respond_pair, cancel_pair, recent_logs and quick_hide.
void add_pairing_log_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
