#pragma once

#include <filesystem>
#include <string_view>

#include "updater/update_error.hpp"

namespace velmoranth_desktop_lib::updater {

// "<data_dir>/updates": owner-only, like everything else the program keeps.
std::filesystem::path updates_folder(const std::filesystem::path& data_dir);

// Writes the package as `name` in the updates folder (created owner-only when missing, narrowed when it is
// looser) as an owner-only file, replacing the packages that earlier installations left there. Kind Other.
UpdateResult<std::filesystem::path> save_package(const std::filesystem::path& data_dir, std::string_view name,
                                                 std::string_view bytes);

}  // namespace velmoranth_desktop_lib::updater
