/*
 * Creates a file under a name that was not taken and writes it through a handle that NewFile owns
 * until close, release or destruction. A caller that needs the bytes to last calls write, flush
 * and close in that order and checks each status, because the destructor closes without reporting
 * a failure.
 */
#include "platform/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::platform {

using posix::closed_handle;

namespace {

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

util::Result<NewFile> create_new_file(const std::filesystem::path& path) {
  // O_EXCL fails on any existing name, a symbolic link included, without looking at what the link names;
  // O_NOFOLLOW says the same for systems where O_EXCL alone would not.
  const int fd = posix::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return posix::os_error(errno, "create", path);
  return NewFile(fd, path);
}

NewFile::NewFile(NewFile&& other) noexcept
    : handle_(std::exchange(other.handle_, closed_handle)), path_(std::move(other.path_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed_handle) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, closed_handle);
    path_ = std::move(other.path_);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ != closed_handle) ::close(descriptor(handle_));
}

util::Status NewFile::write(std::string_view bytes) {
  return posix::write_all(descriptor(handle_), bytes, "write " + path_.string());
}

util::Status NewFile::flush() {
  // This puts the file's contents on the disk but not necessarily its name in the folder, which is
  // why replace_file also flushes the folder after its rename.
  if (::fsync(descriptor(handle_)) != 0) return posix::os_error(errno, "fsync", path_);
  return {};
}

util::Status NewFile::close() {
  // The handle is emptied first, so a failed close is not followed by a second one in the
  // destructor.
  if (::close(descriptor(std::exchange(handle_, closed_handle))) != 0) {
    return posix::os_error(errno, "close", path_);
  }
  return {};
}

// From here on the caller has to close the descriptor.
std::intptr_t NewFile::release() { return std::exchange(handle_, closed_handle); }

}  // namespace velmoranth_core::platform
