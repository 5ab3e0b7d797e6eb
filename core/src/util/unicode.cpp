#include "util/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velmoranth_core::util {

std::string to_lower(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
  // Lower-casing fails only when memory runs out; the text as it stands is then the best key there is.
  if (U_FAILURE(status)) return std::string(text);
  return lower;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += decode_utf8(text, at).length;
  return count;
}

std::string_view cut_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) at += decode_utf8(text, at).length;
  return text.substr(0, at);
}

std::string_view cut_utf8_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // When the byte after the cut continues a sequence that starts before it, cut before that sequence.
  auto end = static_cast<std::int32_t>(max_bytes);
  U8_SET_CP_START(reinterpret_cast<const std::uint8_t*>(text.data()), 0, end);
  return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace velmoranth_core::util
