#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoranth_desktop_lib::platform {

// Text that another program offered as UTF-8. Programs do not always keep to that: data that begins with a
// UTF-16 byte-order mark is read as UTF-16, and every ill-formed UTF-8 sequence becomes U+FFFD.
std::string text_from_utf8_target(std::span<const std::uint8_t> bytes);

// Text offered as STRING, which is Latin-1: every byte is the character of the same number.
std::string text_from_latin1_target(std::span<const std::uint8_t> bytes);

// The html of a text/html target: UTF-16 when it begins with a byte-order mark (some browsers send it so),
// else the bytes when they are valid UTF-8; nothing when the html cannot be decoded.
std::optional<std::string> html_from_target(std::span<const std::uint8_t> bytes);

// The STRING form of a UTF-8 text, or nothing when the text holds a character that STRING does not allow:
// anything outside Latin-1, and control characters other than tab and line feed.
std::optional<std::string> latin1_from_text(std::string_view text);

}  // namespace velmoranth_desktop_lib::platform
