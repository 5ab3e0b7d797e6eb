#include "media/new_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/linux/stat_stamp.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::media {

using platform::posix::os_error;

util::Status NewFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        ::pwrite(static_cast<int>(handle_.get()), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, "write", path_);
    }
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, "write " + path_.string());
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

util::Result<FileStamp> NewFile::stamp() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_.get()), &info) != 0) return os_error(errno, "stat", path_);
  return file_stamp_of(info);
}

util::Status NewFile::close() {
  if (!handle_.close()) return os_error(errno, "close", path_);
  return {};
}

}  // namespace velmoranth_core::media
