#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// Moves the file `from` to `to` within one file system unless something already has the name `to`: true when
// it moved, false when the name was taken (both files are then left as they were). Whatever stands at `to`
// is never replaced, also when it appears in the instant before the move. A move reaches the disk before
// this returns, so that the new name survives a power cut; when that last step fails, the error comes after
// the move and the file stands at `to`.
util::Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace velmoranth_core::platform
