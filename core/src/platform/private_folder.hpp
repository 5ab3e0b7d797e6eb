#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// Creates the folder and every missing parent, for files that only the user may see (the data folder and
// the folders inside it). On Linux every folder made here is owner-only (0700) from the start, and the folder
// itself, when it exists already and belongs to this user, loses any rights of others (an earlier version or
// a hand-made folder may have left 0755); existing parents, and a folder of another user, are left as they
// are. On Windows the folders take the rights of their parent.
util::Status create_private_folder(const std::filesystem::path& folder);

}  // namespace velmoranth_core::platform
