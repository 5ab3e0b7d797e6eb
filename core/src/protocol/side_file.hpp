#pragma once

// Whole-file access for the side files of this module, written in place rather than through a temporary
// file: each is written once, before anything reads it.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::protocol {

// One write of all `bytes`, creating the file or truncating it, with owner-only permissions.
util::Status write_owner_only_file(const std::filesystem::path& file, std::string_view bytes);

util::Result<std::string> read_whole_file(const std::filesystem::path& file);

// The path in the system's form as UTF-8 text, characters that do not convert replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace velmoranth_core::protocol
