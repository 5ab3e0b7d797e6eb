/*
 * Decodes, checks and converts UTF-8 and UTF-16 text. Validation, lossy repair and conversion to
 * UTF-16 all step through UTF-8 with the same decoder, so they agree on where an ill-formed
 * sequence ends. Its reported length is at least 1, which guarantees that their loops finish.
 * Output in UTF-8 goes through one encoder, except that lossy repair copies well-formed characters
 * unchanged.
 */
#include "util/utf8.hpp"

#include <cstdint>

namespace velmoranth_core::util {

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuation = 0;
  // Allowed range of the second byte. Four leads narrow it: E0 80 80 would be an overlong U+0000,
  // ED A0 80 the surrogate U+D800, and F4 90 80 80 would be U+110000, past the last scalar value.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t scalar = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, or a lead that starts no valid character (C0, C1, F5 and above).
    return {replacement_character, 1, false};
  }
  for (std::size_t k = 1; k <= continuation; ++k) {
    if (at + k >= text.size()) return {replacement_character, k, false};
    const auto byte = static_cast<std::uint8_t>(text[at + k]);
    const std::uint8_t min = k == 1 ? low : 0x80;
    const std::uint8_t max = k == 1 ? high : 0xBF;
    // k counts the lead and the continuation bytes accepted so far, not the offending one, which
    // may start a character. E2 82 41 gives length 2, and the next call reads 41 as A.
    if (byte < min || byte > max) return {replacement_character, k, false};
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  return {scalar, continuation + 1, true};
}

// Does not check the scalar, so callers replace surrogates before they come here.
void append_utf8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char decoded = decode_utf8(bytes, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

bool is_char_boundary(std::string_view text, std::size_t offset) {
  // The end counts as a boundary, even in an empty text; an offset beyond it does not.
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<std::uint8_t>(text[offset]) & 0xC0) != 0x80;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  // Only a first guess: one bad byte becomes three bytes of U+FFFD, so the text may outgrow it.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char decoded = decode_utf8(bytes, at);
    if (decoded.valid) {
      text.append(bytes.substr(at, decoded.length));
    } else {
      append_utf8(text, replacement_character);
    }
    at += decoded.length;
  }
  return text;
}

bool is_valid_utf16(std::u16string_view units) {
  for (std::size_t at = 0; at < units.size(); ++at) {
    if (is_high_surrogate(units[at]) && at + 1 < units.size() && is_low_surrogate(units[at + 1])) {
      // Steps over the low half, which would otherwise be taken for an unpaired surrogate.
      ++at;
    } else if (is_high_surrogate(units[at]) || is_low_surrogate(units[at])) {
      return false;
    }
  }
  return true;
}

std::string utf8_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t at = 0; at < units.size(); ++at) {
    const char16_t unit = units[at];
    if (is_high_surrogate(unit) && at + 1 < units.size() && is_low_surrogate(units[at + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
      append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[at + 1]} - 0xDC00));
      ++at;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, replacement_character);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char decoded = decode_utf8(text, at);
    at += decoded.length;
    // Validity needs no test, since the decoder already gives U+FFFD for an ill-formed sequence.
    if (decoded.scalar < 0x10000) {
      out.push_back(static_cast<char16_t>(decoded.scalar));
    } else {
      // The reverse split: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten
      // bits 0x200 give DE00.
      const char32_t offset = decoded.scalar - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  return out;
}

}  // namespace velmoranth_core::util
