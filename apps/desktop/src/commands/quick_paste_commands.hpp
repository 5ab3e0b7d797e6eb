#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// quick_paste (copy an entry, hide the quick window, optionally paste) and copy_history_plain (an entry's
// text alone): asynchronous rows whose clipboard work and keystroke run on the blocking pool.
void add_quick_paste_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
