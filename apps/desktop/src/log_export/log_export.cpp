#include "log_export/log_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "logbuf/log_sink.hpp"
#include "platform/durable_file.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_desktop_lib {

namespace {

namespace fs = std::filesystem;
namespace posix = velmoranth_core::platform::posix;
using velmoranth_core::logbuf::LogFilePaths;
using velmoranth_core::logbuf::LogState;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

// The user sees the system's own words for what failed, without our context around them.
Status system_text_only(Status status) {
  if (status || !status.error().os_code()) return status;
  return Error::from_os(*status.error().os_code());
}

constexpr std::string_view not_a_regular_file = "일반 파일에만 로그를 내보낼 수 있습니다";
constexpr std::string_view the_log_itself = "로그 파일 자체에는 내보낼 수 없습니다";

Error refusal(std::string_view text) { return Error(ErrorKind::InvalidInput, std::string(text)); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path with its links followed as far as it exists, and "." and ".." taken out.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code failed;
  const fs::path absolute = fs::absolute(path, failed);
  if (failed) return std::nullopt;
  fs::path canonical = fs::weakly_canonical(absolute, failed);
  if (failed) return std::nullopt;
  return canonical;
}

bool same_place(const fs::path& a, const fs::path& b) {
  const auto resolved_a = resolved(a);
  return resolved_a && resolved_a == resolved(b);
}

// By name, so that the previous log is refused before its first rotation has made it too (the rotation
// would then replace the export with the log).
bool names_a_log_file(const fs::path& target, const LogState* log) {
  bool named = false;
  if (log != nullptr) {
    log->with_log_files([&](const std::optional<LogFilePaths>& files) {
      named = files && (same_place(target, files->previous) || same_place(target, files->current));
    });
  }
  return named;
}

// Under the file lock, so that no rotation moves a log file between the two looks; a hard link to a log
// file is caught here too.
bool is_a_log_file(const struct stat& opened, const LogState* log) {
  bool same = false;
  if (log != nullptr) {
    log->with_log_files([&](const std::optional<LogFilePaths>& files) {
      if (!files) return;
      for (const fs::path* path : {&files->previous, &files->current}) {
        struct stat info {};
        if (::stat(path->c_str(), &info) == 0 && same_file(info, opened)) same = true;
      }
    });
  }
  return same;
}

// The export holds device names, addresses and the whole log, so it is for its owner's eyes only.
//
// A FIFO or a device would hold the open (a FIFO without a reader blocks it for good), and writing into the
// live log would first cut it: only a regular file that is none of the log's is taken. Its type is looked at
// before it is opened, the open never waits, and nothing is cut before the opened file itself has passed
// both checks (the path may have changed in between).
Result<int> create_export_file(const fs::path& path, const LogState* log) {
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return refusal(not_a_regular_file);
  if (names_a_log_file(path, log)) return refusal(the_log_itself);

  posix::FileDescriptor file(
      posix::open_retrying(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return Error::from_errno(errno);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return Error::from_errno(errno);
  if (!S_ISREG(opened.st_mode)) return refusal(not_a_regular_file);
  if (is_a_log_file(opened, log)) return refusal(the_log_itself);

  // Cut before the mode changes, so that none of an existing file's old content is ever readable under it.
  if (opened.st_size != 0 && ::ftruncate(file.get(), 0) != 0) return Error::from_errno(errno);
  const mode_t owner_only = S_IRUSR | S_IWUSR;
  if ((opened.st_mode & 07777) != owner_only && ::fchmod(file.get(), owner_only) != 0) {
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
Status copy_log_files(BufferedWriter& out, const LogFilePaths& files) {
  for (const fs::path* path : {&files.previous, &files.current}) {
    // A file that is missing (never rotated) or unreadable is left out without a trace.
    auto bytes = velmoranth_core::platform::read_file(*path);
    if (!bytes) continue;
    VM_TRY_STATUS(out.write(*bytes));
  }
  return {};
}

Status write_content(BufferedWriter& out, std::string_view header, const LogState* log) {
  VM_TRY_STATUS(out.write(header));
  VM_TRY_STATUS(out.write("\n"));
  if (log == nullptr) return {};

  bool had_files = false;
  Status copied;
  log->with_log_files([&](const std::optional<LogFilePaths>& files) {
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

Status write_log_content(int fd, std::string_view header, const LogState* log) {
  BufferedWriter out(fd);
  VM_TRY_STATUS(write_content(out, header, log));
  return out.flush();
}

Status write_log_export(const fs::path& path, std::string_view header, const LogState* log) {
  VM_TRY(const int fd, create_export_file(path, log));
  posix::FileDescriptor file(fd);
  const Status written = write_log_content(file.get(), header, log);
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
