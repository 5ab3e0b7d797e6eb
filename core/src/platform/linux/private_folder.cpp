#include "platform/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::platform {

util::Status create_private_folder(const std::filesystem::path& folder) {
  // Walks down from the root so that each folder made here is made owner-only at once; creating with
  // std::filesystem and changing the rights afterwards would leave a moment where others could enter.
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return posix::os_error(errno, "create folder", current);
  }
  // Through a descriptor, so that the folder checked is the folder changed.
  posix::FileDescriptor handle(posix::open_retrying(folder, O_RDONLY | O_DIRECTORY));
  if (handle.get() < 0) {
    if (errno == ENOTDIR) return util::Error::io(util::ErrorKind::Other, "not a folder: " + folder.string());
    return posix::os_error(errno, "open folder", folder);
  }
  struct stat info {};
  if (::fstat(handle.get(), &info) != 0) return posix::os_error(errno, "stat folder", folder);
  if (info.st_uid == ::geteuid() && (info.st_mode & 0077) != 0 && ::fchmod(handle.get(), 0700) != 0) {
    return posix::os_error(errno, "chmod folder", folder);
  }
  return {};
}

}  // namespace velmoranth_core::platform
