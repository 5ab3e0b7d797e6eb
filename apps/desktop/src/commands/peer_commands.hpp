#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// connect_address {address} and unpair {deviceId}.
void add_peer_commands(CommandTable& table);

}  // namespace velmoranth_desktop_lib::commands
