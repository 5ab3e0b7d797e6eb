#include "platform/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmoranth_core::platform {

namespace {

constexpr std::intptr_t closed_handle = -1;

util::Error os_error(int errno_value, const std::filesystem::path& path, const char* what) {
  return util::Error::from_errno(errno_value).context(std::string(what) + " " + path.string());
}

}  // namespace

util::Result<LogFile> LogFile::open(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno, path, "open");
  // A file left by an earlier run may have been created with looser rights.
  if (::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    return os_error(error, path, "chmod");
  }
  return LogFile(fd);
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
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return util::Error::from_errno(errno).context("write log file");
    }
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, "write log file");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

util::Result<std::uint64_t> LogFile::size() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0)
    return util::Error::from_errno(errno).context("log file size");
  return static_cast<std::uint64_t>(info.st_size);
}

util::Status create_log_folder(const std::filesystem::path& folder) {
  // Walks down from the root so that each folder made here is made owner-only at once; creating with
  // std::filesystem and changing the rights afterwards would leave a moment where others could enter.
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return os_error(errno, current, "create folder");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return util::Error::io(util::ErrorKind::Other, "not a folder: " + folder.string());
  }
  return {};
}

util::Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno, from, "rename");
  return {};
}

}  // namespace velmoranth_core::platform
