#pragma once

#include "commands/command_table.hpp"

namespace velmoranth_desktop_lib::commands {

// Every command the page may call; invoke answers the others as not found.
CommandTable desktop_commands();

}  // namespace velmoranth_desktop_lib::commands
