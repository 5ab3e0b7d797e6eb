#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

// The absolute form of `path` when something exists there; else the system's text of why not (the file was
// moved, deleted or cannot be reached).
velmoranth_core::util::Result<std::filesystem::path> existing_absolute_path(const std::filesystem::path& path);

}  // namespace velmoranth_desktop_lib::platform
