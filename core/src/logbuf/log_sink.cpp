#include "logbuf/log_sink.hpp"

#include <atomic>

#include "logbuf/line.hpp"

namespace velmoranth_core::logbuf {

namespace {

// Never freed: lines logged while the process winds down still find it.
std::atomic<LogState*> installed_state{nullptr};

LogState* state() { return installed_state.load(std::memory_order_acquire); }

}  // namespace

bool LogSink::enabled(util::LogLevel level, std::string_view target) const {
  return state() != nullptr && is_recorded(level, target);
}

void LogSink::write(util::LogLevel level, std::string_view target, std::string_view message) {
  if (LogState* current = state()) current->record(level, target, message);
}

std::unique_ptr<LogState> install(std::unique_ptr<LogState> state) {
  LogState* expected = nullptr;
  if (!installed_state.compare_exchange_strong(expected, state.get(), std::memory_order_acq_rel))
    return state;
  (void)state.release();
  return nullptr;
}

void init(const std::filesystem::path& data_folder) {
  // Checked first so that a later call does not even create a folder or a file elsewhere.
  if (state() != nullptr) return;
  if (install(std::make_unique<LogState>(data_folder, system_line_time())) != nullptr) return;
  static LogSink sink;
  util::set_log_sink(&sink);
}

const LogState* installed() { return state(); }

std::vector<std::string> recent_lines(std::size_t count) {
  if (LogState* current = state()) return current->recent_lines(count);
  return {};
}

}  // namespace velmoranth_core::logbuf
