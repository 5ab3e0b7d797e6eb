#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// Whole-file reads and writes for the state and side files. Files written here are owner-only on Linux
// (0600), also when they existed before with looser rights.

// The whole content of the file; an absent file gives an error of kind NotFound.
util::Result<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to the file in place, creating it or truncating it: for a file written once, before
// anything reads it. On Linux a symbolic link at the path is refused, never written through.
util::Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to `temp`, a new file made for this write (whatever had that name, a link included, is
// removed first), flushes it to the disk, renames it over `target` and flushes the folder: the rename is the
// moment the new content takes effect, so a crash or a power cut leaves either the old or the new file.
util::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes);

// Renames `from` to `to`, replacing `to` when it exists; works while `from` is open as a LogFile.
util::Status move_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace velmoranth_core::platform
