#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_file.hpp"
#include "util/log.hpp"

namespace velmoranth_core::logbuf {

inline constexpr std::size_t ring_capacity = 2000;
// The file rotates once it is larger than this; a file of exactly this size stays.
inline constexpr std::uint64_t rotate_above_bytes = 2 * 1024 * 1024;

// Where the time of a line comes from: the clock as UTC milliseconds since 1970 (0 before it) and the shift
// to local time. Tests pass fixed values.
struct LineTime {
  std::function<std::int64_t()> utc_now_ms;
  std::function<std::int64_t()> offset_ms;
};

// The system clock and the offset of VELMORANTH_UTC_OFFSET_MIN.
LineTime system_line_time();

// Where the two log files are. The previous one exists only once the log has been rotated.
struct LogFilePaths {
  std::filesystem::path previous;  // "velmoranth.1.log"
  std::filesystem::path current;   // "velmoranth.log"

  bool operator==(const LogFilePaths&) const = default;
};

// The recorded lines: the last ring_capacity of them in memory, and every one in the log file while it could
// be opened. Any thread may record; the ring and the file have a lock each and never hold both.
class LogState {
 public:
  // Creates "logs" in the data folder and opens "logs/velmoranth.log" for appending. When either fails the
  // state keeps only the ring and never tries the file again.
  LogState(const std::filesystem::path& data_folder, LineTime time);

  // Formats and records one line when the filter lets it through.
  void record(util::LogLevel level, std::string_view target, std::string_view message);

  // Copies of the last min(count, held) lines, oldest first.
  std::vector<std::string> recent_lines(std::size_t count) const;

  // Runs `body` with the paths of the log files while holding the file lock, so that no line is appended and
  // no rotation happens until it returns; with none when no file is open. `body` must not log: the line
  // would wait for the lock that this call holds.
  void with_log_files(const std::function<void(const std::optional<LogFilePaths>&)>& body) const;

 private:
  struct OpenFile {
    std::filesystem::path path;
    platform::LogFile handle;
  };

  void append_to_file(const std::string& line);

  LineTime time_;
  mutable std::mutex ring_mutex_;
  std::deque<std::string> ring_;
  mutable std::mutex file_mutex_;
  std::optional<OpenFile> file_;
};

}  // namespace velmoranth_core::logbuf
