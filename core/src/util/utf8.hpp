#pragma once

// UTF-8 decoding and the UTF-8 / UTF-16 conversions, without the Unicode library: the Windows backends are
// built without it and need the same answers as the rest of the core.

#include <array>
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

// The character at `at`, which must be below the size.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

namespace detail {

// By first byte: the length of the character it starts (0: none), and the range of the byte after it.
struct Utf8Lead {
  std::uint8_t length;
  std::uint8_t second_low;
  std::uint8_t second_high;
};

inline constexpr auto utf8_leads = [] {
  std::array<Utf8Lead, 256> leads{};
  // Filled here rather than by member initializers, which g++ 12 drops from this table when it optimises.
  for (auto& lead : leads) lead = Utf8Lead{.length = 0, .second_low = 0x80, .second_high = 0xBF};
  for (int byte = 0xC2; byte <= 0xDF; ++byte) leads[byte].length = 2;
  for (int byte = 0xE0; byte <= 0xEF; ++byte) leads[byte].length = 3;
  for (int byte = 0xF0; byte <= 0xF4; ++byte) leads[byte].length = 4;
  leads[0xE0].second_low = 0xA0;   // no overlong forms
  leads[0xED].second_high = 0x9F;  // no encoded surrogates
  leads[0xF0].second_low = 0x90;   // no overlong forms
  leads[0xF4].second_high = 0x8F;  // nothing above U+10FFFF
  return leads;
}();

}  // namespace detail

// The length of the well-formed character at `at`, whose first byte is 0x80 or above, or 0 when none starts
// there; four bytes from `at` must be readable. It tests the bytes without branching on the length, which
// in mixed text no branch predictor guesses: the hot loops of the JSON reader and writer take it first.
inline std::size_t well_formed_utf8_length(const char* at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(at);
  const detail::Utf8Lead& lead = detail::utf8_leads[bytes[0]];
  const unsigned second = static_cast<unsigned>(bytes[1] >= lead.second_low) & (bytes[1] <= lead.second_high);
  const unsigned third = static_cast<unsigned>(lead.length < 3) | ((bytes[2] & 0xC0) == 0x80);
  const unsigned fourth = static_cast<unsigned>(lead.length < 4) | ((bytes[3] & 0xC0) == 0x80);
  return lead.length * (second & third & fourth);
}

void append_utf8(std::string& out, char32_t scalar);

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Whether `offset` (at most the size) starts a character of the valid UTF-8 text, or is its end.
bool is_char_boundary(std::string_view text, std::size_t offset);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Valid UTF-16: every surrogate in a pair.
bool is_valid_utf16(std::u16string_view units);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);
// UTF-8 to UTF-16; each maximal ill-formed subsequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace velmoranth_core::util
