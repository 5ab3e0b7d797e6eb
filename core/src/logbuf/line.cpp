/*
 * Filters log events and lays out the accepted ones as single lines of text. The caller asks
 * is_recorded and shifts the clock with local_time_ms first, since format_line does neither.
 * format_line then joins the date and time, level, shortened target and escaped message. Nothing
 * here keeps state between calls.
 */
#include "logbuf/line.hpp"

#include <fmt/format.h>

#include <limits>

namespace velmoranth_core::logbuf {

namespace {

constexpr std::int64_t ms_per_day = 86'400'000;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date, counting in 400-year eras so that negative day counts
// work the same way as positive ones.
CivilDate civil_from_days(std::int64_t days) {
  days += 719'468;  // from 1970-01-01 to 0000-03-01
  // Division truncates toward zero, so a negative count is lowered first to round down, keeping
  // day_of_era within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Years start in March, which puts the leap day last; each five months from March span 153 days.
  // Day 0 gives day_of_year 306, month 10 from March, so 1 January, and the return adds 1 to the
  // year.
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

bool is_recorded(util::LogLevel level, std::string_view target) {
  // Levels grow with verbosity, so anything past Info is dropped whatever its target.
  if (level > util::LogLevel::Info) return false;
  return target.starts_with("velmoranth") || level <= util::LogLevel::Warn;
}

std::string_view shorten_target(std::string_view target) {
  // Tested before the shorter prefix, which also matches and would leave "core::engine". The
  // result views the caller's text.
  if (target.starts_with("velmoranth_core::")) return target.substr(17);
  if (target.starts_with("velmoranth_")) return target.substr(11);
  return target;
}

std::string escape_controls(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (std::size_t at = 0; at < message.size(); ++at) {
    const auto byte = static_cast<unsigned char>(message[at]);
    switch (byte) {
      case '\n': text += "\\n"; continue;
      case '\r': text += "\\r"; continue;
      case '\t': text += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      text += fmt::format("\\u{{{:02x}}}", byte);
      continue;
    }
    // C1 controls, U+0080 to U+009F, are encoded as 0xC2 followed by 0x80 to 0x9F.
    if (byte == 0xC2 && at + 1 < message.size()) {
      const auto next = static_cast<unsigned char>(message[at + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        text += fmt::format("\\u{{{:02x}}}", next);
        ++at;
        continue;
      }
    }
    text += message[at];
  }
  return text;
}

std::int64_t local_time_ms(std::int64_t utc_ms, std::int64_t offset_ms) {
  std::int64_t local = 0;
  if (!__builtin_add_overflow(utc_ms, offset_ms, &local)) return local;
  // A sum overflows only when both terms share a sign, so the offset's sign tells which end was
  // passed.
  return offset_ms > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string format_time(std::int64_t local_ms) {
  std::int64_t days = local_ms / ms_per_day;
  std::int64_t ms_of_day = local_ms % ms_per_day;
  // Remainders of negative times are negative: -1 ms becomes 86399999 of day -1, hence 1969-12-31
  // 23:59:59.999.
  if (ms_of_day < 0) {
    ms_of_day += ms_per_day;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", date.year, date.month, date.day,
                     ms_of_day / 3'600'000, ms_of_day / 60'000 % 60, ms_of_day / 1'000 % 60,
                     ms_of_day % 1'000);
}

std::string format_line(std::int64_t local_ms, util::LogLevel level, std::string_view target,
                        std::string_view message) {
  return fmt::format("{} {:<5} {} {}", format_time(local_ms), util::log_level_name(level),
                     shorten_target(target), escape_controls(message));
}

}  // namespace velmoranth_core::logbuf
