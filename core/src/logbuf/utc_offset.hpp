#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmoranth_core::logbuf {

// The shift of log times from UTC in milliseconds, from the value of VELMORANTH_UTC_OFFSET_MIN (whole
// minutes: an optional sign and digits, nothing else). Anything else, an absent value, or a number of minutes
// whose milliseconds do not fit in 64 bits gives 0.
std::int64_t parse_utc_offset_ms(std::optional<std::string_view> minutes_text);

// The offset of this process: the variable is read on the first call only, and callers that come while it
// is being read wait for it.
std::int64_t utc_offset_ms();

}  // namespace velmoranth_core::logbuf
