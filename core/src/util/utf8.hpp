#pragma once

// UTF-8 decoding and the UTF-8 / UTF-16 conversions, without the Unicode library: the Windows backends are
// built without it and need the same answers as the rest of the core.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmoranth_core::util {

inline constexpr char32_t replacement_character = 0xFFFD;

// One character of a UTF-8 text. An ill-formed sequence is cut where it stops being a possible prefix, so
// each maximal ill-formed subsequence counts once (as the one U+FFFD that lossy decoding puts there).
struct Utf8Char {
  char32_t scalar;     // U+FFFD for an ill-formed sequence
  std::size_t length;  // bytes taken: the whole character, or the ill-formed subsequence
  bool valid;
};

// The character at `at`, which must be below the size. Inline: writers call it for every non-ASCII character.
inline Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuation = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t scalar = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {replacement_character, 1, false};
  }
  for (std::size_t k = 1; k <= continuation; ++k) {
    if (at + k >= text.size()) return {replacement_character, k, false};
    const auto byte = static_cast<std::uint8_t>(text[at + k]);
    const std::uint8_t min = k == 1 ? low : 0x80;
    const std::uint8_t max = k == 1 ? high : 0xBF;
    if (byte < min || byte > max) return {replacement_character, k, false};
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  return {scalar, continuation + 1, true};
}

void append_utf8(std::string& out, char32_t scalar);

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Whether `offset` (at most the size) starts a character of the valid UTF-8 text, or is its end.
bool is_char_boundary(std::string_view text, std::size_t offset);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);
// UTF-8 to UTF-16; each maximal ill-formed subsequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace velmoranth_core::util
