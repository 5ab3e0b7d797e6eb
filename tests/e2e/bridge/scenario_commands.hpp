#pragma once

// The bridge's commands for the network scenario's checks:
//   "bridge.send_raw" {address, hex}: the bytes written on a new connection to "ip:port" from this bridge's
//     network, answered with {"frames":[hex…],"closed":bool,"trailing":N} (see raw_exchange.hpp);
//   "bridge.files": the files in the download folder with their size and SHA-256 (received_files.hpp).

#include "commands/command_table.hpp"

namespace velmoranth_e2e {

void add_scenario_commands(velmoranth_desktop_lib::commands::CommandTable& table);

}  // namespace velmoranth_e2e
