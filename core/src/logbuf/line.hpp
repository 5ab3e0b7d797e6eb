#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/log.hpp"

namespace velmoranth_core::logbuf {

// Whether a line is recorded at all: error, warn and info from the program's own targets (those beginning
// with "velmoranth"), only error and warn from every other component.
bool is_recorded(util::LogLevel level, std::string_view target);

// The target as the line shows it: "velmoranth_core::engine::net" reads engine::net and
// "velmoranth_desktop_lib" reads desktop_lib.
std::string_view shorten_target(std::string_view target);

// The message with its control characters (C0, DEL and C1) written out as escapes, so that a text that came
// from a peer cannot break a line or pass itself off as another line.
std::string escape_controls(std::string_view message);

// UTC milliseconds moved by the offset; saturates at the ends of the range instead of overflowing.
std::int64_t local_time_ms(std::int64_t utc_ms, std::int64_t offset_ms);

// "YYYY-MM-DD HH:MM:SS.mmm" of a local time in milliseconds since 1970-01-01 00:00 (proleptic Gregorian;
// times before 1970 give the earlier date).
std::string format_time(std::int64_t local_ms);

// One log line without its line feed: time, level name padded to five, shortened target, escaped message.
std::string format_line(std::int64_t local_ms, util::LogLevel level, std::string_view target,
                        std::string_view message);

}  // namespace velmoranth_core::logbuf
