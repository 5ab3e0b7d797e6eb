#include "media/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "media/linux/stat_stamp.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::media {

using platform::posix::os_error;

namespace {

// Pieces gathered into one system call at most (far under the system's limit of vectors per call).
constexpr std::size_t pieces_per_call = 16;

}  // namespace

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
  // A receiver's batch is a few chunks: their vectors sit on the stack, not in memory made per write.
  std::array<iovec, pieces_per_call> vectors;
  while (!pieces.empty()) {
    std::size_t count = 0;
    std::size_t used = 0;
    for (; used < pieces.size() && count < vectors.size(); ++used) {
      if (!pieces[used].empty())
        vectors[count++] = iovec{const_cast<std::uint8_t*>(pieces[used].data()), pieces[used].size()};
    }
    pieces = pieces.subspan(used);
    for (std::size_t first = 0; first < count;) {
      const ssize_t written = ::pwritev(static_cast<int>(handle_.get()), vectors.data() + first,
                                        static_cast<int>(count - first), static_cast<off_t>(offset));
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
  }
  return {};
}

void NewFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
  // A length of 0 would mean everything up to the end of the file.
  if (length == 0) return;
  static_cast<void>(::sync_file_range(static_cast<int>(handle_.get()), static_cast<off_t>(offset),
                                      static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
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
