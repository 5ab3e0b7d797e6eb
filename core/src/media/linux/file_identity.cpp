/*
 * Identifies an open file by its device and inode numbers, asked of the descriptor, so two handles
 * to one file agree whatever their paths; `path` serves only the error.
 */
#include "media/file_identity.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::media {

util::Result<FileIdentity> file_identity(const OwnedHandle& handle, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle.get()), &info) != 0)
    return platform::posix::os_error(errno, "stat", path);
  return FileIdentity{.volume = static_cast<std::uint64_t>(info.st_dev),
                      .index = static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace velmoranth_core::media
