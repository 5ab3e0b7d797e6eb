#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmoranth_core::platform {

// The path in the system's form as UTF-8 text, characters that do not convert replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path a UTF-8 text names (the form entries and the user interface keep paths in).
inline std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace velmoranth_core::platform
