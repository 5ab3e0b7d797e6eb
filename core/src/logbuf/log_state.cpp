#include "logbuf/log_state.hpp"

#include <algorithm>

#include "logbuf/line.hpp"
#include "logbuf/utc_offset.hpp"
#include "platform/durable_file.hpp"
#include "platform/private_folder.hpp"
#include "util/time.hpp"

namespace velmoranth_core::logbuf {

LineTime system_line_time() { return {util::unix_millis_now, utc_offset_ms}; }

LogState::LogState(const std::filesystem::path& data_folder, LineTime time) : time_(std::move(time)) {
  const std::filesystem::path folder = data_folder / "logs";
  // A failure here shows up as the failed open below.
  (void)platform::create_private_folder(folder);
  std::filesystem::path path = folder / "velmoranth.log";
  auto opened = platform::LogFile::open(path);
  if (opened) file_.emplace(OpenFile{std::move(path), std::move(opened).value()});
}

void LogState::record(util::LogLevel level, std::string_view target, std::string_view message) {
  if (!is_recorded(level, target)) return;
  const std::int64_t local_ms = local_time_ms(time_.utc_now_ms(), time_.offset_ms());
  std::string line = format_line(local_ms, level, target, message);
  {
    std::lock_guard lock(ring_mutex_);
    ring_.push_back(line);
    while (ring_.size() > ring_capacity) ring_.pop_front();
  }
  append_to_file(line);
}

void LogState::append_to_file(const std::string& line) {
  std::lock_guard lock(file_mutex_);
  if (!file_) return;
  // A failed write loses the line from the file only; the ring has it.
  (void)file_->handle.append(line + '\n');
  const auto size = file_->handle.size();
  if (!size || *size <= rotate_above_bytes) return;
  // Only one previous file is kept. When the rename fails the reopen finds the same full file, and the next
  // line tries again.
  (void)platform::move_file(file_->path, file_->path.parent_path() / "velmoranth.1.log");
  // When the reopen fails the old handle goes on, writing into the renamed file.
  if (auto reopened = platform::LogFile::open(file_->path)) file_->handle = std::move(reopened).value();
}

std::vector<std::string> LogState::recent_lines(std::size_t count) const {
  std::lock_guard lock(ring_mutex_);
  const std::size_t taken = std::min(count, ring_.size());
  return {ring_.end() - static_cast<std::ptrdiff_t>(taken), ring_.end()};
}

}  // namespace velmoranth_core::logbuf
