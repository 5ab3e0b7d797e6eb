#include "util/white_space.hpp"

#include <cstdint>

#include "util/utf8.hpp"

namespace velmoranth_core::util {

bool is_white_space(char32_t scalar) {
  return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
         scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 || scalar == 0x2029 ||
         scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

std::size_t white_space_length(std::string_view text, std::size_t at) {
  const Utf8Char decoded = decode_utf8(text, at);
  return decoded.valid && is_white_space(decoded.scalar) ? decoded.length : 0;
}

bool contains_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char decoded = decode_utf8(text, at);
    if (decoded.valid && is_white_space(decoded.scalar)) return true;
    at += decoded.length;
  }
  return false;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = white_space_length(text, begin);
    if (length == 0) break;
    begin += length;
  }
  // From the end: step back to the start of the last character; every white-space character is valid UTF-8
  // of at most three bytes, so anything else ends the trim.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 3 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    if (start + white_space_length(text, start) != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velmoranth_core::util
