#pragma once

// Internal to util/json*: moving a cursor through the bytes of a document, shared by the check of a whole
// document and by the values that read checked bytes in place.

#include <string>

#include "util/json.hpp"

namespace velmoranth_core::util::json::detail {

inline Position position_of(const Cursor& cursor) {
  return Position{cursor.line, static_cast<std::uint32_t>(cursor.at - cursor.line_start)};
}

inline void skip_white_space(Cursor& cursor) {
  while (cursor.at != cursor.end) {
    const char byte = *cursor.at;
    if (byte == ' ' || byte == '\t' || byte == '\r') {
      ++cursor.at;
    } else if (byte == '\n') {
      ++cursor.at;
      ++cursor.line;
      cursor.line_start = cursor.at;
    } else {
      return;
    }
  }
}

// The string that starts at the cursor (on its opening quotation mark) of checked bytes, decoded; the cursor
// ends just after the closing quotation mark.
void read_checked_string(Cursor& cursor, std::string& out);

// Moves the cursor of checked bytes from the first byte of a value to just after it.
void step_over_value(Cursor& cursor);

}  // namespace velmoranth_core::util::json::detail
