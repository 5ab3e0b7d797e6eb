/*
 * Converts between the raw bytes of text targets and UTF-8. The readers for UTF-8 text and for
 * html look for a UTF-16 byte-order mark first and share one decoder for it; without a mark,
 * broken UTF-8 is repaired in text but refused in html. The Latin-1 pair is not symmetric: reading
 * takes every byte, while writing refuses most control characters.
 */
#include "platform/selection_text.hpp"

#include "util/utf8.hpp"

namespace velmoranth_desktop_lib::platform {

namespace {

enum class ByteOrder { Little, Big };

// The bytes FE and FF never occur in well-formed UTF-8, so a mark cannot be mistaken for valid
// text.
std::optional<ByteOrder> utf16_byte_order_mark(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) return ByteOrder::Little;
  if (bytes[0] == 0xFE && bytes[1] == 0xFF) return ByteOrder::Big;
  return std::nullopt;
}

// The UTF-16 text after its byte-order mark; a lone last byte becomes U+FFFD like any broken unit.
std::string utf8_from_marked_utf16(std::span<const std::uint8_t> bytes, ByteOrder order) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Starts after the mark and takes whole pairs only: FF FE 41 00 42 gives U+0041, and the
  // leftover 42 becomes U+FFFD below.
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<char16_t>(bytes[at]);
    const auto second = static_cast<char16_t>(bytes[at + 1]);
    units.push_back(order == ByteOrder::Little ? static_cast<char16_t>(first | (second << 8))
                                               : static_cast<char16_t>((first << 8) | second));
  }
  if (bytes.size() % 2 != 0) units.push_back(u'\xFFFD');
  return velmoranth_core::util::utf8_from_utf16(units);
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string text_from_utf8_target(std::span<const std::uint8_t> bytes) {
  if (const auto order = utf16_byte_order_mark(bytes)) return utf8_from_marked_utf16(bytes, *order);
  return velmoranth_core::util::utf8_lossy(as_chars(bytes));
}

std::string text_from_latin1_target(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      // The top two bits go into the lead byte and the low six into the next: E9 becomes C3 A9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

std::optional<std::string> html_from_target(std::span<const std::uint8_t> bytes) {
  if (const auto order = utf16_byte_order_mark(bytes)) return utf8_from_marked_utf16(bytes, *order);
  const std::string_view html = as_chars(bytes);
  if (!velmoranth_core::util::is_valid_utf8(html)) return std::nullopt;
  return std::string(html);
}

std::optional<std::string> latin1_from_text(std::string_view text) {
  // The loop relies on this check: after a C2 or C3 lead, a continuation byte is sure to follow,
  // so `++at` stays inside the text.
  if (!velmoranth_core::util::is_valid_utf8(text)) return std::nullopt;
  std::string latin1;
  latin1.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
      // Carriage return is refused too, so a text with CRLF line ends has no STRING form.
      if (byte < 0x20 && byte != '\t' && byte != '\n') return std::nullopt;
      if (byte == 0x7F) return std::nullopt;
      latin1.push_back(static_cast<char>(byte));
      continue;
    }
    // Valid UTF-8 below U+0100 is a two-byte sequence led by C2 or C3.
    if (byte != 0xC2 && byte != 0xC3) return std::nullopt;
    // Reverses the split above: C3 A9 gives C0 | 29 = E9.
    const auto scalar =
        static_cast<std::uint8_t>(((byte & 0x03) << 6) | (static_cast<std::uint8_t>(text[++at]) & 0x3F));
    // C2 80 to C2 9F are the control characters U+0080 to U+009F; U+00A0 is the first one allowed.
    if (scalar < 0xA0) return std::nullopt;
    latin1.push_back(static_cast<char>(scalar));
  }
  return latin1;
}

}  // namespace velmoranth_desktop_lib::platform
