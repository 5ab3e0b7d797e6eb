/*
 * Checks which UTF-8 and UTF-16 sequences count as well formed, that the fast length function and
 * the decoder agree, and that trimming removes Unicode white space only at the ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/utf8.hpp"
#include "util/white_space.hpp"

using namespace velmoranth_core::util;

TEST(Utf8Validity, RefusesOverlongSurrogateAndOutOfRangeForms) {
  EXPECT_TRUE(is_valid_utf8("plain ascii, 한국어, \xF0\x9F\x98\x80, \xF4\x8F\xBF\xBF"));
  for (const std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xF8\x88\x80\x80", "\xE2\x82", "\x80", "a\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
  }
}

TEST(Utf16Validity, RefusesOnlyUnpairedSurrogates) {
  EXPECT_TRUE(is_valid_utf16(u"plain, 한국어, \U0001F600"));
  EXPECT_TRUE(is_valid_utf16(u""));
  // The last case holds both halves of a pair in the wrong order, low before high, so neither is
  // paired.
  for (const std::u16string& bad :
       {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'),
        std::u16string{u'a', u'\xD83D', u'b'}, std::u16string{u'\xDE00', u'\xD83D'}}) {
    EXPECT_FALSE(is_valid_utf16(bad));
  }
}

// The branch-free length agrees with the decoder on every first and second byte, and on continuation bytes
// at the edges of their range and just outside it.
TEST(Utf8Validity, FastLengthAgreesWithTheDecoder) {
  const int edges[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (const int third : edges) {
        for (const int fourth : edges) {
          // The length function gets a bare pointer and no size, so it is always handed four
          // bytes, even where the sequence is shorter.
          const char bytes[] = {static_cast<char>(first), static_cast<char>(second), static_cast<char>(third),
                                static_cast<char>(fourth)};
          const Utf8Char decoded = decode_utf8(std::string_view(bytes, 4), 0);
          // Zero stands for an ill-formed sequence. The assertion stops at the first mismatch,
          // since the loops make over a million combinations.
          ASSERT_EQ(well_formed_utf8_length(bytes), decoded.valid ? decoded.length : 0)
              << std::hex << first << " " << second << " " << third << " " << fourth;
        }
      }
    }
  }
}

TEST(WhiteSpaceTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n\xC2\xA0x y\xE3\x80\x80\xE2\x80\xA8\x0B"), "x y");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // a zero-width space is not white space
  EXPECT_EQ(trim_white_space("x\xF0\x9F\x98\x80 "), "x\xF0\x9F\x98\x80");
  // Ill-formed bytes are not white space: trimming stops at them and leaves them unrepaired.
  EXPECT_EQ(trim_white_space(" \xFF\x80 "), "\xFF\x80");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 \xC2\x85"), "");
}
