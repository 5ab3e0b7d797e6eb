/*
 * Converts clipboard text between UTF-16 with a terminating zero and UTF-8, and recognises a text
 * that is nothing but a link.
 */
#include "clipboard/text_format.hpp"

#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::clipboard {

std::optional<std::string> text_from_unicode_units(std::u16string_view units) {
  std::string text = util::utf8_from_utf16(units);
  // In UTF-8 a zero byte occurs only as the character zero, so cutting at the byte cannot split
  // another character.
  if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  if (text.empty()) return std::nullopt;
  return text;
}

std::u16string unicode_units_from_text(std::string_view text) {
  std::u16string units = util::utf16_from_utf8(text);
  units.push_back(u'\0');
  return units;
}

bool is_bare_link(std::string_view text) {
  const std::string_view trimmed = util::trim_white_space(text);
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) return false;
  return !util::contains_white_space(trimmed);
}

}  // namespace velmoranth_core::clipboard
