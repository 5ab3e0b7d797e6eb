/*
 * Table tests for the functions that turn one log record into one line of text. local_time_ms adds
 * the UTC offset to a clock value, format_time renders the sum, and format_line puts level, target
 * and message behind that time. shorten_target and escape_controls are tested alone, and their
 * effects show again in the lines expected from format_line. is_recorded decides by level and
 * target whether a record is kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "logbuf/line.hpp"

using namespace velmoranth_core::logbuf;
using velmoranth_core::util::LogLevel;

namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST(LogLine, TimeTextAcrossTheCalendar) {
  struct Case {
    std::int64_t local_ms;
    const char* text;
  };
  // Years are padded to four digits (0001) but not limited to them: the ends of the 64-bit range
  // give nine digits, with a minus sign before year 0.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00.000"},
      {1'735'657'200'250, "2024-12-31 15:00:00.250"},
      {951'868'799'999, "2000-02-29 23:59:59.999"},  // leap day of a year divisible by 400
      {-1, "1969-12-31 23:59:59.999"},               // floor division, not truncation
      {-11'670'912'000'000, "1600-03-01 00:00:00.000"},
      {-62'135'596'800'000, "0001-01-01 00:00:00.000"},
      {253'402'300'799'999, "9999-12-31 23:59:59.999"},
      {i64_max, "292278994-08-17 07:12:55.807"},
      {i64_min, "-292275055-05-16 16:47:04.192"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time(c.local_ms), c.text) << c.local_ms;
}

TEST(LogLine, OffsetMovesTheTimeAndSaturatesAtTheEnds) {
  // Nine hours east turns the last afternoon of 2024 into the first midnight of 2025.
  EXPECT_EQ(format_time(local_time_ms(1'735'657'200'250, 540 * 60'000)), "2025-01-01 00:00:00.250");
  // 1,000 - 3,600,000 is -3,599,000, so a western offset may carry an early time below zero, which
  // format_time accepts.
  EXPECT_EQ(local_time_ms(1'000, -60 * 60'000), 1'000 - 3'600'000);
  // The plain sum would pass the 64-bit maximum by 59,995. Signed overflow is undefined in C++, so
  // the result has to stop at the end of the range; the next line checks the lower end.
  EXPECT_EQ(local_time_ms(i64_max - 5, 60'000), i64_max);
  EXPECT_EQ(local_time_ms(i64_min + 5, -60'000), i64_min);
  // Both arguments are extreme, yet their sum fits, so it must come out exact and not clamped.
  EXPECT_EQ(local_time_ms(i64_max, i64_min), -1);
}

TEST(LogLine, LineLayout) {
  struct Case {
    LogLevel level;
    const char* target;
    const char* message;
    const char* line;
  };
  // The level is padded to five characters so that targets line up. An empty message still leaves
  // the space after the target, and a line feed in a message becomes a backslash and an n.
  const Case cases[] = {
      {LogLevel::Info, "velmoranth_core::engine", "started", "2025-01-01 00:00:00.250 INFO  engine started"},
      {LogLevel::Warn, "velmoranth_desktop_lib", "tray", "2025-01-01 00:00:00.250 WARN  desktop_lib tray"},
      {LogLevel::Error, "asio::net", "reset", "2025-01-01 00:00:00.250 ERROR asio::net reset"},
      {LogLevel::Debug, "velmoranth_core", "", "2025-01-01 00:00:00.250 DEBUG core "},
      {LogLevel::Info, "velmoranth_core::store", "a\nb", "2025-01-01 00:00:00.250 INFO  store a\\nb"},
  };
  for (const auto& c : cases) {
    // The time passed is already local: 1'735'657'200'250 plus nine hours (32'400'000 ms).
    EXPECT_EQ(format_line(1'735'689'600'250, c.level, c.target, c.message), c.line);
  }
}

TEST(LogLine, TargetShortening) {
  struct Case {
    const char* target;
    const char* shown;
  };
  // The prefix goes only when its underscore is there, so "velmoranth" and "velmoranthx::a" stay
  // whole. "velmoranth_core::" is dropped as a unit, while "velmoranth_core" with nothing behind
  // it keeps "core".
  const Case cases[] = {
      {"velmoranth_core::engine::net", "engine::net"},
      {"velmoranth_core::engine", "engine"},
      {"velmoranth_desktop_lib", "desktop_lib"},
      {"velmoranth_core", "core"},
      {"velmoranth_core::", ""},
      {"velmoranth_", ""},
      {"velmoranth", "velmoranth"},
      {"velmoranthx::a", "velmoranthx::a"},
      {"asio", "asio"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_target(c.target), c.shown) << c.target;
}

TEST(LogLine, FilterByLevelAndTarget) {
  struct Case {
    LogLevel level;
    const char* target;
    bool recorded;
  };
  // Targets that start with "velmoranth" are kept from Info upwards, others from Warn upwards. The
  // comparison is case-sensitive, so "Velmoranth_core::engine" counts as foreign and its Info line
  // is dropped.
  const Case cases[] = {
      {LogLevel::Error, "velmoranth_core::engine", true},
      {LogLevel::Warn, "velmoranth_core::engine", true},
      {LogLevel::Info, "velmoranth_core::engine", true},
      {LogLevel::Debug, "velmoranth_core::engine", false},
      {LogLevel::Trace, "velmoranth_desktop_lib", false},
      {LogLevel::Info, "velmoranth", true},
      {LogLevel::Info, "velmoranthish", true},  // the rule is the first ten bytes only
      {LogLevel::Error, "zlib", true},
      {LogLevel::Warn, "zlib", true},
      {LogLevel::Info, "zlib", false},
      {LogLevel::Info, "Velmoranth_core::engine", false},
      {LogLevel::Debug, "zlib", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_recorded(c.level, c.target), c.recorded)
        << velmoranth_core::util::log_level_name(c.level) << " " << c.target;
  }
}

TEST(LogLine, ControlCharactersAreEscaped) {
  struct Case {
    std::string message;
    std::string recorded;
  };
  const Case cases[] = {
      {"peer \"맥북\" online", "peer \"맥북\" online"},
      {"forged\n2025-01-01 00:00:00.000 ERROR engine x", "forged\\n2025-01-01 00:00:00.000 ERROR engine x"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0end", 7), "nul\\u{00}end"},
      {"\x1b[31mred\x7f", "\\u{1b}[31mred\\u{7f}"},
      {"next\xC2\x85line \xC2\x9F", "next\\u{85}line \\u{9f}"},
      {"\xC2\xA0nbsp and \xC2", "\xC2\xA0nbsp and \xC2"},  // not controls; a cut-off lead byte stays
      {"C:\\Users\\me", "C:\\Users\\me"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.message), c.recorded);
}
