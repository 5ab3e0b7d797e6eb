/*
 * Checks the form of an id by length, hyphen places and hexadecimal digits, without looking at
 * version or variant bits.
 */
#include "protocol/uuid_text.hpp"

#include "util/hex.hpp"

namespace velmoranth_core::protocol {

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Hyphens follow 8, 4, 4 and 4 digits.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    if (!util::hex_digit_value(c)) return false;
  }
  return true;
}

}  // namespace velmoranth_core::protocol
