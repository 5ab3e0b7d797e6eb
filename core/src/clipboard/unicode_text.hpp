#pragma once

// The few Unicode operations the clipboard formats need, written out here because the Windows backend that
// uses them is built without the Unicode library of the rest of the core.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmoranth_core::clipboard {

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Whether `offset` (at most the size) starts a character of the valid UTF-8 text, or is its end.
bool is_char_boundary(std::string_view text, std::size_t offset);

// The characters of the Unicode White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t scalar);
bool contains_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);
// UTF-8 to UTF-16; each maximal ill-formed subsequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace velmoranth_core::clipboard
