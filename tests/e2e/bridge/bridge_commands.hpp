#pragma once

// The bridge's own commands, served next to the page's through the same invoke:
//   "bridge.set_clipboard" {text}: writes the text straight to the clipboard backend, as another program
//     would, so that the watcher takes it as a copy (the engine's own writes are marked, these are not);
//   "bridge.clipboard": the clipboard's content as {"kind","text"} ("text", "rich", "image" or "files";
//     the text is null for the last two), or null when it is empty.

#include "commands/command_table.hpp"

namespace velmoranth_e2e {

// The page's command table with the bridge's own rows added.
velmoranth_desktop_lib::commands::CommandTable bridge_command_table();

}  // namespace velmoranth_e2e
