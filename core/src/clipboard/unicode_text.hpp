#pragma once

// The Unicode operations of the clipboard formats, under the clipboard's own names: util's dependency-free
// ones, which the Windows backend can build.

#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::clipboard {

using util::contains_white_space;
using util::is_char_boundary;
using util::is_valid_utf8;
using util::is_white_space;
using util::trim_white_space;
using util::utf16_from_utf8;
using util::utf8_from_utf16;

}  // namespace velmoranth_core::clipboard
