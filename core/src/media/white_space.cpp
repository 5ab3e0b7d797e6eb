/*
 * Decodes UTF-8 text one scalar value at a time and stops at the first white space.
 */
#include "media/white_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velmoranth_core::media {

bool contains_white_space(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 scalar = 0;
    U8_NEXT(text.data(), offset, length, scalar);
    // For ill-formed bytes U8_NEXT sets a negative scalar but still advances the offset, so the
    // loop ends.
    if (scalar >= 0 && u_isUWhiteSpace(scalar)) return true;
  }
  return false;
}

}  // namespace velmoranth_core::media
