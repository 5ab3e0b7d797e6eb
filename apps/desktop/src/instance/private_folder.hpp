#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

// The folder of the instance socket: "<XDG_RUNTIME_DIR>/<identifier>" when the runtime folder is an
// absolute path, else "<identifier>-<uid>" in the system's temporary folder, where anyone may have made
// that name first (hence the checks below).
std::filesystem::path instance_socket_folder(const char* runtime_dir,
                                             const std::filesystem::path& temp_folder, uid_t uid,
                                             std::string_view identifier);

// Whether the folder is one only this user can reach: a folder itself (not a symbolic link to one), owned
// by the user, with no rights for group or others.
velmoranth_core::util::Status check_private_folder(const std::filesystem::path& folder);

// Makes the folder owner-only when it is missing, tightens the rights of one the user owns, and then
// checks it as above: a folder of someone else, or a link, is refused.
velmoranth_core::util::Status prepare_private_folder(const std::filesystem::path& folder);

}  // namespace velmoranth_desktop_lib::instance
