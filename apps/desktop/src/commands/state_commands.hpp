#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// snapshot, set_paused, set_paused_for, set_peer_auto_send, quick_presets, paste_permission, clear_history,
// update_settings.
void add_state_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
