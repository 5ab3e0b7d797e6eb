#pragma once

// Unicode helpers over UTF-8 texts. Where a text may hold bytes that are not UTF-8, each ill-formed
// sequence counts as one scalar value (the one U+FFFD that lossy decoding puts in its place). Texts are
// below 2 GiB, the limit of the Unicode library underneath.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::util {

// The full lower-case mapping of the whole text, independent of the user's locale: one character may become
// several, and a capital sigma that ends a word becomes the final small sigma. Ill-formed bytes pass through.
std::string to_lower(std::string_view text);

// The number of scalar values.
std::size_t count_scalars(std::string_view text);

// The longest prefix of at most `count` scalar values.
std::string_view cut_scalars(std::string_view text, std::size_t count);

// The longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 sequence.
std::string_view cut_utf8_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace velmoranth_core::util
