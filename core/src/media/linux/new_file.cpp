#include "media/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "media/linux/stat_stamp.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::media {

using platform::posix::os_error;

util::Result<NewFile> NewFile::resume(const std::filesystem::path& path, std::uint64_t length) {
  const int fd = platform::posix::open_retrying(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return os_error(errno, "open", path);
  NewFile file(OwnedHandle(fd), path);
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return os_error(errno, "truncate", path);
  return file;
}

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

util::Status NewFile::write_pieces_at(std::uint64_t offset,
                                      std::span<const std::span<const std::uint8_t>> pieces) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const auto piece : pieces) {
    if (!piece.empty()) vectors.push_back(iovec{const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  for (std::size_t first = 0; first < vectors.size();) {
    const auto count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
    const ssize_t written =
        ::pwritev(static_cast<int>(handle_.get()), vectors.data() + first, count, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, "write", path_);
    }
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, "write " + path_.string());
    offset += static_cast<std::uint64_t>(written);
    // A short write leaves the rest of its pieces for the next round.
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      iovec& next = vectors[first];
      const std::size_t taken = std::min(left, next.iov_len);
      next.iov_base = static_cast<std::uint8_t*>(next.iov_base) + taken;
      next.iov_len -= taken;
      left -= taken;
      if (next.iov_len == 0) ++first;
    }
  }
  return {};
}

util::Status NewFile::flush() {
  // The data and the size are what a reader needs; the times can follow later.
  while (::fdatasync(static_cast<int>(handle_.get())) != 0) {
    if (errno != EINTR) return os_error(errno, "fdatasync", path_);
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
