#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// The folder of the application's own files (state files, media, logs) for the application `identifier`:
// the user's per-user data folder (Linux: $XDG_DATA_HOME when absolute, else ~/.local/share; Windows: the
// roaming application-data known folder) followed by the identifier. Not created here; an error when the
// user's data folder cannot be determined.
util::Result<std::filesystem::path> app_data_folder(std::string_view identifier);

}  // namespace velmoranth_core::platform
