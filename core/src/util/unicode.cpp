#include "util/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velmoranth_core::util {

namespace {

std::int32_t length_of(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The scalar value at `offset`, moving `offset` past it; negative for an ill-formed sequence, which U8_NEXT
// steps over by its maximal subpart.
UChar32 next_scalar(std::string_view text, std::int32_t& offset) {
  UChar32 scalar = 0;
  U8_NEXT(bytes_of(text), offset, length_of(text), scalar);
  return scalar;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), length_of(text)), sink, nullptr, status);
  // Lower-casing fails only when memory runs out; the text as it stands is then the best key there is.
  if (U_FAILURE(status)) return std::string(text);
  return lower;
}

std::string_view trim_white_space(std::string_view text) {
  std::int32_t start = 0;
  while (start < length_of(text)) {
    std::int32_t next = start;
    const UChar32 scalar = next_scalar(text, next);
    if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
    start = next;
  }
  std::int32_t end = length_of(text);
  while (end > start) {
    std::int32_t previous = end;
    UChar32 scalar = 0;
    U8_PREV(bytes_of(text), start, previous, scalar);
    if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::int32_t offset = 0; offset < length_of(text); ++count) next_scalar(text, offset);
  return count;
}

std::string_view cut_scalars(std::string_view text, std::size_t count) {
  std::int32_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < length_of(text); ++taken) next_scalar(text, offset);
  return text.substr(0, static_cast<std::size_t>(offset));
}

std::string_view cut_utf8_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // When the byte after the cut continues a sequence that starts before it, cut before that sequence.
  auto end = static_cast<std::int32_t>(max_bytes);
  U8_SET_CP_START(bytes_of(text), 0, end);
  return text.substr(0, static_cast<std::size_t>(end));
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::int32_t offset = 0; offset < length_of(bytes);) {
    if (next_scalar(bytes, offset) < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::int32_t offset = 0;
  while (offset < length_of(bytes)) {
    const std::int32_t start = offset;
    if (next_scalar(bytes, offset) < 0) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.data() + start, static_cast<std::size_t>(offset - start));
    }
  }
  return text;
}

}  // namespace velmoranth_core::util
