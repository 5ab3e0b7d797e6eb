/*
 * Collects log lines in memory so a test can check them afterwards. Constructing a capture
 * installs it as the log sink, writes then append under a mutex, and the readers return copies
 * taken under the same mutex.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.hpp"

namespace velmoranth_test {

struct LoggedLine {
  velmoranth_core::util::LogLevel level;
  std::string target;
  std::string message;
};

// Records every line logged while it lives (all levels, all targets) in place of the program's sink.
class LogCapture final : public velmoranth_core::util::LogSink {
 public:
  LogCapture() { velmoranth_core::util::set_log_sink(this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Passes null rather than the sink set before, so captures must not overlap.
  ~LogCapture() override { velmoranth_core::util::set_log_sink(nullptr); }

  bool enabled(velmoranth_core::util::LogLevel, std::string_view) const override { return true; }
  void write(velmoranth_core::util::LogLevel level, std::string_view target,
             std::string_view message) override {
    std::lock_guard lock(mutex_);
    // The views are copied into strings because their text may not outlive the call.
    lines_.push_back({level, std::string(target), std::string(message)});
  }

  std::vector<LoggedLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The messages logged at `target`, in order.
  std::vector<std::string> messages(std::string_view target) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      // Targets match whole: "net" does not find a line logged at "net.tcp".
      if (line.target == target) found.push_back(line.message);
    }
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

}  // namespace velmoranth_test
