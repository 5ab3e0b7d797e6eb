#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/durable_file.hpp"

namespace velmoranth_core::platform {

namespace {

util::Error os_error(int errno_value, const char* what, const std::filesystem::path& path) {
  return util::Error::from_errno(errno_value).context(std::string(what) + " " + path.string());
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close (a delayed write error) is seen.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

util::Result<std::string> read_file(const std::filesystem::path& path) {
  Descriptor file(open_retrying(path, O_RDONLY));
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

util::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes) {
  Descriptor file(open_retrying(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (file.get() < 0) return os_error(errno, "create", temp);
  // A temporary file left by an earlier run keeps the rights it was created with.
  if (::fchmod(file.get(), 0600) != 0) return os_error(errno, "chmod", temp);
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, "write", temp);
    }
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, "write " + temp.string());
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return os_error(errno, "fsync", temp);
  if (file.close() != 0) return os_error(errno, "close", temp);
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
