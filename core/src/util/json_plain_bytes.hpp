#pragma once

// Internal to util/json*: the bytes that stand for themselves inside a JSON string, printable ASCII other
// than the quotation mark and the backslash, shared by the reader's check and the writer. Texts are mostly
// long runs of them, which go sixteen bytes at a time where the processor has the instructions for it.

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmoranth_core::util::json::detail {

inline constexpr std::array<bool, 256> plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
  return table;
}();

// The first byte from `at` that is not plain, or `end`.
inline const char* skip_plain_string_bytes(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // A signed comparison, so that bytes from 0x80 up count as below the space too.
    const __m128i stops =
        _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0) {
      return at + std::countr_zero(static_cast<unsigned>(mask));
    }
    at += 16;
  }
#endif
  while (at != end && plain_string_bytes[static_cast<unsigned char>(*at)]) ++at;
  return at;
}

}  // namespace velmoranth_core::util::json::detail
