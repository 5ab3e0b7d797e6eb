#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// The commands of a history row's menu: send_item, delete_item, full_text, open_item, reveal_item,
// open_downloads.
void add_item_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
