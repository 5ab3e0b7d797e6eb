#include "log_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "logbuf/log_sink.hpp"
#include "platform/durable_file.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_desktop_lib {

namespace {

namespace fs = std::filesystem;
namespace posix = velmoranth_core::platform::posix;
using velmoranth_core::util::Error;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

// The user sees the system's own words for what failed, without our context around them.
Status system_text_only(Status status) {
  if (status || !status.error().os_code()) return status;
  return Error::from_os(*status.error().os_code());
}

// The export holds device names, addresses and the whole log, so it is for its owner's eyes only. An existing
// regular file is cut first, so that none of its old content is ever readable under its old mode.
Result<int> create_export_file(const fs::path& path) {
  posix::FileDescriptor file(posix::open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return Error::from_errno(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Error::from_errno(errno);
  const mode_t owner_only = S_IRUSR | S_IWUSR;
  if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != owner_only &&
      ::fchmod(file.get(), owner_only) != 0) {
    return Error::from_errno(errno);
  }
  return file.release();
}

// Gathers small writes into one; a piece larger than the free space flushes what is gathered, and a piece
// as large as the buffer goes straight to the file.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) {}

  Status write(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - used_) VM_TRY_STATUS(flush());
    if (bytes.size() >= buffer_.size()) return write_through(bytes);
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }

  Status flush() {
    VM_TRY_STATUS(write_through({buffer_.data(), used_}));
    used_ = 0;
    return {};
  }

 private:
  Status write_through(std::string_view bytes) {
    return system_text_only(posix::write_all(fd_, bytes, "write"));
  }

  int fd_;
  std::array<char, export_buffer_size> buffer_{};
  std::size_t used_ = 0;
};

// Runs under the log sink's file lock: reads and writes only, and never logs.
Status copy_log_files(BufferedWriter& out, const velmoranth_core::logbuf::LogFilePaths& files) {
  for (const fs::path* path : {&files.previous, &files.current}) {
    // A file that is missing (never rotated) or unreadable is left out without a trace.
    auto bytes = velmoranth_core::platform::read_file(*path);
    if (!bytes) continue;
    VM_TRY_STATUS(out.write(*bytes));
  }
  return {};
}

Status write_content(BufferedWriter& out, std::string_view header,
                     const velmoranth_core::logbuf::LogState* log) {
  VM_TRY_STATUS(out.write(header));
  VM_TRY_STATUS(out.write("\n"));
  if (log == nullptr) return {};

  bool had_files = false;
  Status copied;
  log->with_log_files([&](const std::optional<velmoranth_core::logbuf::LogFilePaths>& files) {
    if (!files) return;
    had_files = true;
    copied = copy_log_files(out, *files);
  });
  if (had_files) return copied;

  for (const std::string& line : log->recent_lines(exported_ring_lines)) {
    VM_TRY_STATUS(out.write(line));
    VM_TRY_STATUS(out.write("\n"));
  }
  return {};
}

}  // namespace

std::string log_export_header(const velmoranth_core::engine::Diagnostics& diagnostics,
                              std::string_view diagnostics_json) {
  return fmt::format("Velmoranth {}, {}, {}\n진단: {}\n----", diagnostics.version, diagnostics.platform,
                     diagnostics.os.value_or(""), diagnostics_json);
}

Status write_log_export(const fs::path& path, std::string_view header,
                        const velmoranth_core::logbuf::LogState* log) {
  VM_TRY(const int fd, create_export_file(path));
  posix::FileDescriptor file(fd);
  BufferedWriter out(file.get());
  Status written = write_content(out, header, log);
  if (written) written = out.flush();
  // A failed close can carry a delayed write error: the file is then not complete either.
  const int closed = file.close();
  if (!written) return written;
  if (closed != 0) return Error::from_errno(errno);
  return {};
}

asio::awaitable<Result<std::string>> export_logs(velmoranth_core::engine::Engine engine, fs::path path) {
  // Done before the file is created, so that the slow part holds neither the file nor the log's lock.
  const velmoranth_core::engine::Diagnostics diagnostics =
      co_await velmoranth_core::engine::build_diagnostics(engine);
  std::string header =
      log_export_header(diagnostics, velmoranth_core::engine::serialize_diagnostics(diagnostics));
  auto job = [path = std::move(path), header = std::move(header)] {
    return write_log_export(path, header, velmoranth_core::logbuf::installed());
  };
  Status written = co_await engine->runtime.spawn_blocking(std::move(job));
  if (!written) co_return std::move(written).error();
  co_return std::string("null");
}

}  // namespace velmoranth_desktop_lib
