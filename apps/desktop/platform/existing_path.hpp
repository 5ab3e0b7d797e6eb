#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

// The absolute form of `path`, against the current folder; only the system's failure to tell that folder
// fails it.
velmoranth_core::util::Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// The absolute form of `path` when something exists there; else the system's text of why not (the file was
// moved, deleted or cannot be reached).
velmoranth_core::util::Result<std::filesystem::path> existing_absolute_path(
    const std::filesystem::path& path);

}  // namespace velmoranth_desktop_lib::platform
