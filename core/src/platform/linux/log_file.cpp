/*
 * Keeps a log file open for appending through one owned descriptor, which append and size both
 * work on. Moving leaves closed_handle behind, so the destructor of the moved-from object closes
 * nothing.
 */
#include "platform/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::platform {

using posix::closed_handle;

util::Result<LogFile> LogFile::open(const std::filesystem::path& path) {
  // Without O_TRUNC the earlier contents stay, and O_APPEND puts each write at the current end of
  // the file, even if its length has changed since the last one.
  posix::FileDescriptor file(posix::open_retrying(path, O_WRONLY | O_APPEND | O_CREAT, 0600));
  if (file.get() < 0) return posix::os_error(errno, "open", path);
  // A file left by an earlier run may have been created with looser rights.
  if (::fchmod(file.get(), 0600) != 0) return posix::os_error(errno, "chmod", path);
  return LogFile(file.release());
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(std::exchange(other.handle_, closed_handle)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed_handle) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, closed_handle);
  }
  return *this;
}

LogFile::~LogFile() {
  if (handle_ != closed_handle) ::close(static_cast<int>(handle_));
}

util::Status LogFile::append(std::string_view bytes) {
  return posix::write_all(static_cast<int>(handle_), bytes, "write log file");
}

util::Result<std::uint64_t> LogFile::size() const {
  // Asked of the open descriptor rather than a path, so the answer is still about this file after
  // it has been renamed.
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0)
    return util::Error::from_errno(errno).context("log file size");
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace velmoranth_core::platform
