/*
 * Converts text from UTF-8 to wide and back, including empty input.
 */
#include <gtest/gtest.h>

#include "platform/windows/wide_text.hpp"

using namespace velmoranth_core::platform::windows;

TEST(WideText, RoundTripsNonAsciiText) {
  const std::string text = "클립보드 \xF0\x9F\x98\x80 café";
  const std::wstring wide = wide_from_utf8(text);
  // 4 + 1 + 2 + 1 + 4 units, not characters.
  EXPECT_EQ(wide.size(), 12u);  // the emoji is a surrogate pair
  EXPECT_EQ(utf8_from_wide(wide), text);
  EXPECT_EQ(wide_from_utf8(""), L"");
}
