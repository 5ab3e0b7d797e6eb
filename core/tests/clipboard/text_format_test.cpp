/*
 * Covers the conversion between UTF-16 clipboard units and UTF-8 text in both directions, and the
 * check for a text that is one web address. Reading gives nothing when no unit comes before the
 * first zero, yet writing an empty text still gives a single zero, so an empty text does not
 * survive the round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/text_format.hpp"

using namespace velmoranth_core::clipboard;
using namespace std::string_literals;

TEST(UnicodeTextData, IsConvertedAndCutAtTheFirstZero) {
  struct Case {
    const char* name;
    std::u16string units;
    std::optional<std::string> expected;
  };
  // The cut comes before the conversion: the unpaired 0xD800 after the zero leaves no trace, while
  // an unpaired surrogate ahead of it becomes U+FFFD.
  const std::vector<Case> cases = {
      {"terminated", u"abc\0"s, "abc"},
      {"garbage after the zero", u"abc\0"s + char16_t{0xD800} + u"zz\0"s, "abc"},
      {"no terminating zero", u"abc", "abc"},
      {"Korean and a surrogate pair", u"클립 \U0001F600\0"s, "클립 \xF0\x9F\x98\x80"},
      {"unpaired high surrogate", u"a"s + char16_t{0xD83D} + u"b\0"s, "a\uFFFDb"},
      {"unpaired low surrogate at the end", u"a"s + char16_t{0xDE00}, "a\uFFFD"},
      {"zero first", u"\0abc"s, std::nullopt},
      {"no units", u"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(text_from_unicode_units(c.units), c.expected) << c.name;
}

// In the last case the cut-off sequence E2 82 becomes one U+FFFD, while FF, C0 and AF become one
// each, and so do the three bytes of the encoded surrogate ED A0 80.
TEST(UnicodeTextData, IsWrittenWithATerminatingZero) {
  EXPECT_EQ(unicode_units_from_text("abc"), u"abc\0"s);
  EXPECT_EQ(unicode_units_from_text(""), u"\0"s);
  EXPECT_EQ(unicode_units_from_text("é\xF0\x9F\x98\x80"), u"é\U0001F600\0"s);
  // Ill-formed input: each maximal ill-formed subsequence becomes one replacement character.
  EXPECT_EQ(unicode_units_from_text("a\xE2\x82z\xFF\xC0\xAFy\xED\xA0\x80"),
            u"a\uFFFDz\uFFFD\uFFFD\uFFFDy\uFFFD\uFFFD\uFFFD\0"s);
}

TEST(BareLink, IsOneWebAddressWithoutWhiteSpace) {
  struct Case {
    const char* text;
    bool expected;
  };
  // White space around the address is ignored, U+3000 and the no-break space included, but inside
  // it even U+202F rules the link out.
  const std::vector<Case> cases = {
      {"https://example.com/path?q=1#top", true},
      {"http://example.com", true},
      {"  https://example.com/a\r\n", true},
      {"\xE3\x80\x80https://example.com/a\xC2\xA0", true},
      {"https://example.com/a b", false},
      {"https://example.com/a\u202Fz", false},
      {"HTTPS://example.com/", false},
      {"Http://example.com/", false},
      {"ftp://example.com/", false},
      {"see https://example.com/", false},
      {"https:/example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bare_link(c.text), c.expected) << c.text;
}
