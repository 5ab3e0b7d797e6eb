#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/durable_file.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::platform {

namespace {

using posix::FileDescriptor;
using posix::os_error;

// Creates or truncates the file, owner-only, and writes all the bytes; `sync` flushes them to the disk first.
util::Status write_owner_only(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  FileDescriptor file(posix::open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (file.get() < 0) return os_error(errno, "create", path);
  // The mode given to open applies only to a new file; one left by an earlier run is narrowed as well.
  if (::fchmod(file.get(), 0600) != 0) return os_error(errno, "chmod", path);
  VM_TRY_STATUS(posix::write_all(file.get(), bytes, "write " + path.string()));
  if (sync && ::fsync(file.get()) != 0) return os_error(errno, "fsync", path);
  if (file.close() != 0) return os_error(errno, "close", path);
  return {};
}

}  // namespace

util::Result<std::string> read_file(const std::filesystem::path& path) {
  FileDescriptor file(posix::open_retrying(path, O_RDONLY));
  if (file.get() < 0) return os_error(errno, "open", path);
  std::string content;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
    content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, "read", path);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

util::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_owner_only(path, bytes, false);
}

util::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes) {
  VM_TRY_STATUS(write_owner_only(temp, bytes, true));
  if (::rename(temp.c_str(), target.c_str()) != 0) return os_error(errno, "rename", temp);
  return {};
}

util::Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno, "rename", from);
  // The moved file may hold what the user copied: whatever rights it had, only the owner keeps access. The
  // move has happened either way, so a failing chmod does not undo it.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0) {
    ::chmod(to.c_str(), 0600);
  }
  return {};
}

}  // namespace velmoranth_core::platform
