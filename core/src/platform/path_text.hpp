#pragma once

#include <filesystem>
#include <string>

namespace velmoranth_core::platform {

// The path in the system's form as UTF-8 text, characters that do not convert replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace velmoranth_core::platform
