#pragma once

#include <string_view>

namespace velmoranth_core::media {

// Whether any scalar value of the UTF-8 text has the Unicode White_Space property; ill-formed bytes have not.
bool contains_white_space(std::string_view text);

}  // namespace velmoranth_core::media
