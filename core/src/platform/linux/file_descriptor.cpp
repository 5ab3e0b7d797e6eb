/*
 * Owns raw descriptors and wraps the calls that a signal or a short transfer can cut off. A
 * negative value means nothing is owned, and each hand-over leaves -1 behind, so the old owner has
 * nothing left to close. Failures turn into errors that carry errno and a context text.
 */
#include "platform/linux/file_descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmoranth_core::platform::posix {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

// The member is emptied before the call, so the destructor does not close the same number again
// even when this close fails; by then another open may have been given that number.
int FileDescriptor::close() { return ::close(std::exchange(fd_, -1)); }

util::Error os_error(int errno_value, const char* what, const std::filesystem::path& path) {
  return util::Error::from_errno(errno_value).context(std::string(what) + " " + path.string());
}

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

util::Status write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return util::Error::from_errno(errno).context(what);
    }
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, what);
    // If 4 of 10 bytes were taken, the last 6 go out in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

util::Status flush_folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  // A bare name such as "a.txt" has no parent part; its folder is the working one.
  if (folder.empty()) folder = ".";
  FileDescriptor handle(open_retrying(folder, O_RDONLY | O_DIRECTORY));
  if (handle.get() < 0) return os_error(errno, "open folder", folder);
  // Some file systems cannot flush a folder at all and say so with EINVAL; there is nothing more to do.
  if (::fsync(handle.get()) != 0 && errno != EINVAL) return os_error(errno, "fsync folder", folder);
  return {};
}

}  // namespace velmoranth_core::platform::posix
