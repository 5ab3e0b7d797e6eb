#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoranth_core::clipboard {

// The text of Unicode text data, given as all the UTF-16 units of its memory block: converted to UTF-8 and
// cut at the first zero (the data carries its terminating zero and may carry garbage after it). Nothing
// when no text is left.
std::optional<std::string> text_from_unicode_units(std::u16string_view units);

// Unicode text data for a UTF-8 text: its UTF-16 units and a terminating zero.
std::u16string unicode_units_from_text(std::string_view text);

// A copied address that stands alone: after trimming white space it begins with "http://" or "https://"
// (exactly so, case-sensitive) and no white space is left anywhere in it. A read gives an image on the
// clipboard precedence over such a link, because browsers offer the address beside a copied picture.
bool is_bare_link(std::string_view text);

}  // namespace velmoranth_core::clipboard
