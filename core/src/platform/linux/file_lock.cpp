/*
 * Takes an exclusive lock on a file without waiting and ties it to a descriptor that FileLock
 * owns. There is no unlock call: closing the descriptor, in the destructor or when another lock is
 * moved in, lets the lock go.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::platform {

using posix::closed_handle;

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, closed_handle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed_handle) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, closed_handle);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != closed_handle) ::close(static_cast<int>(handle_));
}

util::Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  posix::FileDescriptor fd(posix::open_retrying(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return posix::os_error(errno, "cannot open", path);
  // flock locks belong to the open file, so a second open of the same file conflicts even in this process.
  int locked = 0;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // A lock held elsewhere is an expected answer, not an error: the call succeeds with an empty
    // optional.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return posix::os_error(errno, "cannot lock", path);
  }
  // Without release() the local descriptor would be closed on return and the lock just taken would
  // be lost.
  return std::optional<FileLock>(FileLock(fd.release()));
}

}  // namespace velmoranth_core::platform
