#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmoranth_desktop_lib::startup {

// The exit code of a start-up that failed.
inline constexpr int startup_failure_code = 101;

// Reports a failed start-up where the user can find it, and ends the process with code 101: on standard
// error (which nobody sees for a program started from the desktop) and in the log file of the application
// data folder, when that folder is known (the log sink is installed over it first when it is not yet).
[[noreturn]] void fail_startup(std::string_view text,
                               const std::optional<std::filesystem::path>& data_folder);

}  // namespace velmoranth_desktop_lib::startup
