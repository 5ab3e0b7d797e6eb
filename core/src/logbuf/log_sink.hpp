#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logbuf/log_state.hpp"
#include "util/log.hpp"

namespace velmoranth_core::logbuf {

// The logger behind the VM_LOG_* macros: it records into the process-wide LogState and does nothing while
// none is installed.
class LogSink final : public util::LogSink {
 public:
  bool enabled(util::LogLevel level, std::string_view target) const override;
  void write(util::LogLevel level, std::string_view target, std::string_view message) override;
};

// Sets logging up for the process over the application data folder (see LogState) and makes LogSink the
// facade's sink. Only the first call does anything; the state then lives until the process ends.
void init(const std::filesystem::path& data_folder);

// Makes the state the process-wide one when none is set yet and returns nothing; otherwise hands the state
// back to the caller untouched.
std::unique_ptr<LogState> install(std::unique_ptr<LogState> state);

// The process-wide state; null before init.
const LogState* installed();

// The last min(count, held) lines of the process-wide ring, oldest first; empty before init.
std::vector<std::string> recent_lines(std::size_t count);

}  // namespace velmoranth_core::logbuf
