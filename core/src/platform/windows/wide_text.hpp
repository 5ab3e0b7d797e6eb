#pragma once

#include <string>
#include <string_view>

namespace velmoranth_core::platform::windows {

// UTF-16 from UTF-8 and back, with the core's own conversions; invalid sequences become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace velmoranth_core::platform::windows
