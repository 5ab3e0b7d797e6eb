#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "logbuf/utc_offset.hpp"

using namespace velmoranth_core::logbuf;

TEST(UtcOffset, ParsesWholeMinutesAndRefusesEverythingElse) {
  struct Case {
    std::optional<std::string_view> text;
    std::int64_t offset_ms;
  };
  const Case cases[] = {
      {"540", 540 * 60'000},
      {"-60", -3'600'000},
      {"+60", 3'600'000},
      {"0", 0},
      {"-0", 0},
      {"007", 7 * 60'000},
      {std::nullopt, 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {" 60", 0},
      {"60 ", 0},
      {"abc", 0},
      {"1.5", 0},
      {"+-60", 0},
      {"++60", 0},
      {"--60", 0},
      {"6O", 0},
      // The largest and smallest minute counts whose milliseconds still fit in 64 bits.
      {"153722867280912", 153'722'867'280'912 * 60'000},
      {"-153722867280912", -153'722'867'280'912 * 60'000},
      {"153722867280913", 0},
      {"-153722867280913", 0},
      // Beyond the 64-bit range of the minutes themselves.
      {"9223372036854775807", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_utc_offset_ms(c.text), c.offset_ms) << c.text.value_or("<unset>");
}

// The variable is read once per process, so the check runs in a fresh copy of this test program.
TEST(UtcOffsetDeathTest, ReadsTheVariableOnceOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELMORANTH_UTC_OFFSET_MIN", "540", 1);
        const std::int64_t first = utc_offset_ms();
        setenv("VELMORANTH_UTC_OFFSET_MIN", "-60", 1);
        const std::int64_t later = utc_offset_ms();
        std::_Exit(first == 540 * 60'000 && later == first ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
