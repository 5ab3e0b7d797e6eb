/*
 * Reads the log's shift from UTC out of an environment variable and keeps it for the process.
 * Parsing is separate from the cached lookup, so it depends on its argument alone.
 */
#include "logbuf/utc_offset.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace velmoranth_core::logbuf {

std::int64_t parse_utc_offset_ms(std::optional<std::string_view> minutes_text) {
  if (!minutes_text) return 0;
  std::string_view text = *minutes_text;
  // from_chars takes a "-" but not a "+"; after a "+" only digits may follow, or "+-5" would pass.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  }
  std::int64_t minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // Parsing stops at the first non-digit, so "90x" leaves text over and gives 0, as does empty
  // text; "+90" gives 5400000.
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  constexpr std::int64_t ms_per_minute = 60'000;
  // Checked by division before multiplying, because signed overflow is undefined.
  if (minutes > std::numeric_limits<std::int64_t>::max() / ms_per_minute ||
      minutes < std::numeric_limits<std::int64_t>::min() / ms_per_minute) {
    return 0;
  }
  return minutes * ms_per_minute;
}

std::int64_t utc_offset_ms() {
  static const std::int64_t offset = [] {
    const char* value = std::getenv("VELMORANTH_UTC_OFFSET_MIN");
    return parse_utc_offset_ms(value == nullptr ? std::nullopt : std::optional<std::string_view>(value));
  }();
  return offset;
}

}  // namespace velmoranth_core::logbuf
