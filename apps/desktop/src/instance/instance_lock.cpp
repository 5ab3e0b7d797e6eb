#include "instance/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace velmoranth_desktop_lib::instance {

using velmoranth_core::platform::posix::FileDescriptor;
using velmoranth_core::platform::posix::open_retrying;
using velmoranth_core::platform::posix::os_error;

velmoranth_core::util::Result<std::optional<InstanceLock>> try_lock_instance(
    const std::filesystem::path& path) {
  FileDescriptor fd(open_retrying(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_error(errno, "cannot open", path);
  int locked = 0;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return os_error(errno, "cannot lock", path);
  }
  return std::optional<InstanceLock>(InstanceLock(std::move(fd)));
}

}  // namespace velmoranth_desktop_lib::instance
