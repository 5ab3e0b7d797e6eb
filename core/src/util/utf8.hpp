#pragma once

// UTF-8 decoding and the UTF-8 / UTF-16 conversions, without the Unicode library: the Windows backends are
// built without it and need the same answers as the rest of the core.

#include <cstddef>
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

// The character at `at`, which must be below the size.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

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
