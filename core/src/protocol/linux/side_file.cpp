#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/side_file.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::protocol {

namespace {

// Closes the descriptor on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

  // Closing can be where a delayed write error shows, so the writer asks for its result.
  bool close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

}  // namespace

util::Status write_owner_only_file(const std::filesystem::path& file, std::string_view bytes) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) return util::Error::from_errno(errno);
  // The mode given to open applies only to a new file; an existing one is narrowed as well.
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return util::Error::from_errno(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return util::Error::from_errno(errno);
    }
    if (count == 0) return util::Error::io(util::ErrorKind::WriteZero, "failed to write whole buffer");
    written += static_cast<std::size_t>(count);
  }
  if (!fd.close()) return util::Error::from_errno(errno);
  return {};
}

util::Result<std::string> read_whole_file(const std::filesystem::path& file) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return util::Error::from_errno(errno);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      return util::Error::from_errno(errno);
    }
    if (count == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
}

// A Linux path is any bytes: each ill-formed sequence becomes U+FFFD.
std::string path_text(const std::filesystem::path& path) { return util::utf8_lossy(path.native()); }

}  // namespace velmoranth_core::protocol
