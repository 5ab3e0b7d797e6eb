#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// copy_item, send_clipboard and send_files: each an asynchronous row whose clipboard and file work runs on
// the blocking pool.
void add_clipboard_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
