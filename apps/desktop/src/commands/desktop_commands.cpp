/*
 * Builds the table that `invoke` searches, by having each command group add its rows to one empty
 * map.
 */
#include "commands/desktop_commands.hpp"

#include "commands/clipboard_commands.hpp"
#include "commands/diagnostics_commands.hpp"
#include "commands/item_commands.hpp"
#include "commands/pairing_log_commands.hpp"
#include "commands/peer_commands.hpp"
#include "commands/quick_paste_commands.hpp"
#include "commands/state_commands.hpp"

namespace velmoranth_desktop_lib::commands {

// Names must differ across the groups, since a later row replaces an earlier one of the same name.
CommandTable desktop_commands() {
  CommandTable table;
  add_state_commands(table);
  add_item_commands(table);
  add_clipboard_commands(table);
  add_pairing_log_commands(table);
  add_diagnostics_commands(table);
  add_peer_commands(table);
  add_quick_paste_commands(table);
  return table;
}

}  // namespace velmoranth_desktop_lib::commands
