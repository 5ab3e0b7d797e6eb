#pragma once

// The characters of the Unicode White_Space property, as a table of their own so that code built without the
// Unicode library (the Windows backends) trims and splits exactly as the rest of the core: tab to carriage
// return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
// Ill-formed UTF-8 bytes are never white space.

#include <cstddef>
#include <string_view>

namespace velmoranth_core::util {

bool is_white_space(char32_t scalar);

// The length of the white-space character that starts at `at` (below the size), or 0.
std::size_t white_space_length(std::string_view text, std::size_t at);

bool contains_white_space(std::string_view text);

// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace velmoranth_core::util
