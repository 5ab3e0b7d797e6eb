#pragma once

// The bridge's own commands, served next to the page's through the same invoke:
//   "bridge.set_clipboard" {text} | {text, html} | {png}: writes a plain text, a rich text, or an image (PNG
//     bytes in base64) straight to the clipboard backend, as another program would, so that the watcher
//     takes it as a copy (the engine's own writes are marked, these are not);
//   "bridge.clipboard": the clipboard's content as {"kind","text","sequence"} ("text", "rich", "image" or
//     "files"; the text is null for the last two; a rich text adds its "html"), or null when it is empty.
//     The sequence is the backend's change counter, which moves on every write, so a test can tell that
//     nothing was written since it last looked.

#include "commands/command_table.hpp"

namespace velmoranth_e2e {

// The page's command table with the bridge's own rows added.
velmoranth_desktop_lib::commands::CommandTable bridge_command_table();

}  // namespace velmoranth_e2e
