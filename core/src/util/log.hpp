#pragma once

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <string_view>

namespace velmoranth_core::util {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view log_level_name(LogLevel level);

// Where log lines go. The program installs the ring-and-file sink at start; tests install a capturing one.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
};

// Installs the process-wide sink (nullptr: lines are dropped). The sink must outlive its use; the caller
// keeps ownership.
void set_log_sink(LogSink* sink);
LogSink* log_sink();

}  // namespace velmoranth_core::util

// The level is checked before the message is formatted, so a disabled line costs one atomic load and a call.
#define VM_LOG(level, target, ...)                                                              \
  do {                                                                                          \
    if (auto* vm_log_sink = ::velmoranth_core::util::log_sink();                                \
        vm_log_sink != nullptr && vm_log_sink->enabled((level), (target))) {                    \
      vm_log_sink->write((level), (target), ::fmt::format(__VA_ARGS__));                        \
    }                                                                                           \
  } while (false)

#define VM_LOG_ERROR(target, ...) VM_LOG(::velmoranth_core::util::LogLevel::Error, target, __VA_ARGS__)
#define VM_LOG_WARN(target, ...) VM_LOG(::velmoranth_core::util::LogLevel::Warn, target, __VA_ARGS__)
#define VM_LOG_INFO(target, ...) VM_LOG(::velmoranth_core::util::LogLevel::Info, target, __VA_ARGS__)
#define VM_LOG_DEBUG(target, ...) VM_LOG(::velmoranth_core::util::LogLevel::Debug, target, __VA_ARGS__)
#define VM_LOG_TRACE(target, ...) VM_LOG(::velmoranth_core::util::LogLevel::Trace, target, __VA_ARGS__)
