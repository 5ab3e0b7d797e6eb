/*
 * Holds the process-wide log sink in an atomic pointer and names the log levels.
 */
#include "util/log.hpp"

namespace velmoranth_core::util {

namespace {
std::atomic<LogSink*> installed_sink{nullptr};
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

// Release pairs with the acquire below: a thread that sees the pointer also sees the sink fully
// built.
void set_log_sink(LogSink* sink) { installed_sink.store(sink, std::memory_order_release); }

LogSink* log_sink() { return installed_sink.load(std::memory_order_acquire); }

}  // namespace velmoranth_core::util
