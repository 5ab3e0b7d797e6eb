#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/durable_file.hpp"
#include "platform/linux/file_descriptor.hpp"
#include "platform/new_file.hpp"

namespace velmoranth_core::platform {

using posix::FileDescriptor;
using posix::os_error;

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

// A symbolic link in the file's place is refused rather than followed, so the bytes cannot be sent to a file
// someone else chose.
util::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor file(posix::open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600));
  if (file.get() < 0) return os_error(errno, "create", path);
  // The mode given to open applies only to a new file; one left by an earlier run is narrowed as well.
  if (::fchmod(file.get(), 0600) != 0) return os_error(errno, "chmod", path);
  VM_TRY_STATUS(posix::write_all(file.get(), bytes, "write " + path.string()));
  if (file.close() != 0) return os_error(errno, "close", path);
  return {};
}

util::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes) {
  // A temporary file left by a crash, or a link planted in its place, is removed (a link itself, never what
  // it names); the file written is always a new one of our own.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return os_error(errno, "remove", temp);
  VM_TRY(NewFile file, create_new_file(temp));
  VM_TRY_STATUS(file.write(bytes));
  VM_TRY_STATUS(file.flush());
  VM_TRY_STATUS(file.close());
  if (::rename(temp.c_str(), target.c_str()) != 0) return os_error(errno, "rename", temp);
  return posix::flush_folder_of(target);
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
