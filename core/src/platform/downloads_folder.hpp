#pragma once

#include <filesystem>
#include <optional>

namespace velmoranth_core::platform {

// The user's Downloads folder as the system names it, or nothing when it cannot be determined. The folder is
// not created and may not exist yet.
std::optional<std::filesystem::path> downloads_folder();

}  // namespace velmoranth_core::platform
