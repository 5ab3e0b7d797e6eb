#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

namespace velmoranth_core::apps::linux_process {

// The file name of the program process `pid` runs, from its /proc entry, as UTF-8 (other bytes become
// U+FFFD); " (deleted)" is taken off when the file was removed or replaced since. Nothing when the process
// is gone or belongs to someone this process may not look at.
std::optional<std::string> program_file_name(pid_t pid);

}  // namespace velmoranth_core::apps::linux_process
