#include "platform/rename_no_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::platform {

namespace {

// File systems that cannot move without replacing (some network and FUSE ones) refuse the flag.
bool flag_refused(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// The second name made first, which fails when it is taken, then the first dropped.
util::Result<bool> link_then_unlink(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return posix::os_error(errno, "link", to);
  }
  if (::unlink(from.c_str()) != 0) return posix::os_error(errno, "unlink", from);
  return true;
}

util::Result<bool> move_unless_taken(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int error = errno;
  if (error == EEXIST) return false;
  if (flag_refused(error)) return link_then_unlink(from, to);
  return posix::os_error(error, "rename", from);
}

}  // namespace

util::Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  VM_TRY(const bool moved, move_unless_taken(from, to));
  if (moved) VM_TRY_STATUS(posix::flush_folder_of(to));
  return moved;
}

}  // namespace velmoranth_core::platform
