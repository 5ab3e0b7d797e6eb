/*
 * Chooses the folder for the instance socket and makes sure that only this user can reach it.
 * `prepare_private_folder` creates or tightens it and ends with `check_private_folder`, which
 * changes nothing and so also suits a launch that only wants to connect.
 */
#include "instance/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_desktop_lib::instance {

using velmoranth_core::platform::posix::os_error;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

std::filesystem::path instance_socket_folder(const char* runtime_dir,
                                             const std::filesystem::path& temp_folder, uid_t uid,
                                             std::string_view identifier) {
  // With identifier "app" and user 1000, "/run/user/1000" gives "/run/user/1000/app"; a null,
  // empty or relative value gives "app-1000" in the temporary folder.
  if (runtime_dir != nullptr && std::filesystem::path(runtime_dir).is_absolute()) {
    return std::filesystem::path(runtime_dir) / identifier;
  }
  return temp_folder / (std::string(identifier) + "-" + std::to_string(uid));
}

Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and describe its target.
  if (::lstat(folder.c_str(), &info) != 0) return os_error(errno, "cannot inspect", folder);
  const auto refuse = [&](std::string why) {
    return Error(ErrorKind::InvalidData, folder.string() + " " + why);
  };
  if (S_ISLNK(info.st_mode)) return refuse("is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return refuse("is not a folder");
  if (info.st_uid != ::geteuid()) return refuse("belongs to another user");
  // 0700 passes, while 0750 leaves 050 under the mask and is refused.
  if ((info.st_mode & 077) != 0) return refuse("is open to other users");
  return {};
}

Status prepare_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno, "cannot create", folder);
  struct stat info {};
  // When lstat fails or the folder is not the user's own, nothing is changed here and the check
  // below reports the reason.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return os_error(errno, "cannot make owner-only", folder);
  }
  return check_private_folder(folder);
}

}  // namespace velmoranth_desktop_lib::instance
