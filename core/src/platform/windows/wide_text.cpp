/*
 * Converts between UTF-8 and wide strings by way of char16_t strings, the form the core's
 * converters work with.
 */
#include "platform/windows/wide_text.hpp"

#include "util/utf8.hpp"

namespace velmoranth_core::platform::windows {

// The copies below go unit by unit, which keeps values intact only at equal width.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring wide_from_utf8(std::string_view text) {
  const std::u16string units = util::utf16_from_utf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string utf8_from_wide(std::wstring_view text) {
  return util::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

}  // namespace velmoranth_core::platform::windows
