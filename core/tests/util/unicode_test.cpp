#include <gtest/gtest.h>

#include <string>

#include "util/unicode.hpp"

using namespace velmoranth_core::util;

TEST(Unicode, LowerCasesWithTheFullMapping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Alpha ZETA", "alpha zeta"},
      {"\xc3\x84rger", "\xc3\xa4rger"},                                          // Ärger
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ: final sigma
      {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},  // ΣΑ: sigma not at a word end
      {"\xce\x9f\xce\xa3 \xce\x9f\xce\xa3", "\xce\xbf\xcf\x82 \xce\xbf\xcf\x82"},  // each word ends in ς
      {"\xc4\xb0", "i\xcc\x87"},     // İ becomes two characters, whatever the user's locale
      {"\xe1\xba\x9e", "\xc3\x9f"},  // capital sharp s
      {"\xed\x95\x9c", "\xed\x95\x9c"},
      {"", ""},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(to_lower(text), lower) << text;
}

TEST(Unicode, TrimsWhiteSpaceOnlyAtTheEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \xc2\x85", "x"},
      {"\xe3\x80\x80x\xc2\xa0", "x"},      // ideographic space, no-break space
      {"\xe2\x80\xa8x\xe2\x80\x89", "x"},  // line separator, thin space
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero width space is not White_Space
      {"   ", ""},
      {"", ""},
      {" \xff ", "\xff"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(Unicode, CountsAndCutsAtScalarValues) {
  const std::string_view korean = "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4";  // 한국어
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars(korean), 3u);
  EXPECT_EQ(count_scalars("a\xf0\x9f\x98\x80"
                          "b"),
            3u);
  EXPECT_EQ(count_scalars("a\xff"
                          "b"),
            3u);
  EXPECT_EQ(count_scalars("\xe2\x82"), 1u);  // a cut sequence is one ill-formed subsequence

  EXPECT_EQ(cut_scalars(korean, 2), korean.substr(0, 6));
  EXPECT_EQ(cut_scalars(korean, 3), korean);
  EXPECT_EQ(cut_scalars(korean, 9), korean);
  EXPECT_EQ(cut_scalars(korean, 0), "");
  EXPECT_EQ(cut_scalars("\xf0\x9f\x98\x80x", 1), "\xf0\x9f\x98\x80");
}

TEST(Unicode, CutsBytesWithoutSplittingASequence) {
  const std::string_view korean = "\xed\x95\x9c\xea\xb5\xad";  // 한국
  const std::pair<std::size_t, std::string_view> cases[] = {
      {6, korean},
      {100, korean},
      {5, korean.substr(0, 3)},
      {4, korean.substr(0, 3)},
      {3, korean.substr(0, 3)},
      {2, ""},
      {0, ""},
  };
  for (const auto& [max, cut] : cases) EXPECT_EQ(cut_utf8_bytes(korean, max), cut) << max;
  EXPECT_EQ(cut_utf8_bytes("a\xf0\x9f\x98\x80", 4), "a");
  // A stray continuation byte after a complete character is a boundary of its own.
  EXPECT_EQ(cut_utf8_bytes("\xc3\xa9\xa9\xa9", 2), "\xc3\xa9");
}

TEST(Unicode, ValidatesAndRepairsUtf8) {
  const std::string_view valid[] = {"", "plain", "\xc3\xa9\xed\x95\x9c\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
                                    "\x7f"};
  for (const auto text : valid) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
    EXPECT_EQ(utf8_lossy(text), text);
  }
  const std::pair<std::string_view, std::string_view> repaired[] = {
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\x80", "\xef\xbf\xbd"},
      {"\xe2\x82x", "\xef\xbf\xbdx"},  // cut sequence: one replacement
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong: each byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // encoded surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
  };
  for (const auto& [bytes, text] : repaired) {
    EXPECT_FALSE(is_valid_utf8(bytes)) << bytes;
    EXPECT_EQ(utf8_lossy(bytes), text) << bytes;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(bytes)));
  }
}
