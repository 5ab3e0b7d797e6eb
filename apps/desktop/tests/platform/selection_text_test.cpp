/*
 * Checks the conversions between target bytes and UTF-8 text. Text is decoded leniently, with
 * U+FFFD for what is broken, while html that does not decode is refused. In the other direction, a
 * text gets a Latin-1 form only if each of its characters is allowed in STRING.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/selection_text.hpp"

using namespace velmoranth_desktop_lib::platform;

namespace {

std::vector<std::uint8_t> target_bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SelectionText, TextOfferedAsUtf8ComesOutValid) {
  struct Case {
    const char* name;
    std::string offered;
    std::string expected;
  };
  // UTF-16 samples are given a length because they contain zeros. In the big-endian one, the bytes
  // D5 5C are U+D55C, which is ED 95 9C in UTF-8. Some literals are split before a letter such as
  // b, which would otherwise be read as another hex digit of the escape.
  const std::vector<Case> cases = {
      {"plain UTF-8 stays", "h\xC3\xA9llo \xED\x95\x9C", "h\xC3\xA9llo \xED\x95\x9C"},
      {"a stray byte becomes U+FFFD",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a cut sequence at the end becomes U+FFFD", "ab\xE2\x82", "ab\xEF\xBF\xBD"},
      {"UTF-16 little-endian with its mark",
       std::string("\xFF\xFE"
                   "h\0\xE9\0",
                   6),
       "h\xC3\xA9"},
      {"UTF-16 big-endian with its mark", std::string("\xFE\xFF\0h\xD5\x5C", 6), "h\xED\x95\x9C"},
      {"an odd last byte of UTF-16 becomes U+FFFD",
       std::string("\xFF\xFE"
                   "a\0b",
                   5),
       "a\xEF\xBF\xBD"},
      {"a lone surrogate in UTF-16 becomes U+FFFD",
       std::string("\xFF\xFE\x00\xD8"
                   "a\0",
                   6),
       "\xEF\xBF\xBD"
       "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_from_utf8_target(target_bytes(c.offered)), c.expected) << c.name;
}

TEST(SelectionText, StringIsLatin1) {
  // Each Latin-1 byte is the code point of the same number, so E9 becomes U+00E9, written C3 A9;
  // no byte can be invalid.
  EXPECT_EQ(text_from_latin1_target(target_bytes("caf\xE9 \xA0\xFF")), "caf\xC3\xA9 \xC2\xA0\xC3\xBF");
  EXPECT_EQ(text_from_latin1_target(target_bytes("plain")), "plain");
}

TEST(SelectionText, HtmlMustDecode) {
  EXPECT_EQ(html_from_target(target_bytes("<b>\xC3\xA9</b>")), "<b>\xC3\xA9</b>");
  EXPECT_EQ(html_from_target(target_bytes(std::string("\xFF\xFE<\0b\0>\0", 8))), "<b>");
  // E9 opens a three-byte sequence in UTF-8, but a < follows it. Text would get a replacement
  // character here; html gives nothing.
  EXPECT_EQ(html_from_target(target_bytes("<b>\xE9</b>")), std::nullopt);
}

TEST(SelectionText, StringFormOnlyForWhatStringAllows) {
  struct Case {
    std::string text;
    std::optional<std::string> latin1;
  };
  // An empty text has a form, the empty string, which is not the same as having none.
  const std::vector<Case> cases = {
      {"caf\xC3\xA9\t\n\xC2\xA0\xC3\xBF", "caf\xE9\t\n\xA0\xFF"},
      {"", ""},
      {"\xED\x95\x9C", std::nullopt},  // beyond Latin-1
      {"\xE2\x82\xAC", std::nullopt},  // the euro sign is not Latin-1
      {"a\rb", std::nullopt},          // control characters other than tab and line feed
      {"a\x7F", std::nullopt},
      {"\xC2\x85", std::nullopt},  // a C1 control
      {"a\xFF", std::nullopt},     // not UTF-8 at all
  };
  for (const auto& c : cases) EXPECT_EQ(latin1_from_text(c.text), c.latin1) << c.text;
}

}  // namespace
