#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/sensitive_text.hpp"

using namespace velmoranth_core::clipboard;

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(LooksSensitive, JudgesCodesPasswordsAndOrdinaryTexts) {
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      // Nothing to judge.
      {"", false},
      {" \t\r\n", false},
      {"\xE3\x80\x80\xC2\xA0", false},  // ideographic and no-break space only
      // Digits alone: 4 to 8 once white space is gone.
      {"1234", true},
      {"12345678", true},
      {"123 456", true},
      {"  482913\n", true},
      {"12\xC2\xA0"
       "34\xE3\x80\x80"
       "56",
       true},
      {"123", false},
      {"123456789", false},
      {"1234567890", false},
      {"1234-5678", false},  // a dash is no white space, and digits with punctuation are only two classes
      // A keyword with a 4 to 8 digit run.
      {"[인증번호] 482913 를 입력하세요", true},
      {"인증코드:5521", true},
      {"Your verification number is 4821", true},
      {"Use code 1234 to sign in", true},
      {"Your CODE: 77881234", true},
      {"OTP 90210 expires soon", true},
      {"passcode=4321.", true},
      {"Order code 1234567890", false},    // the only run is ten digits
      {"code 123456789 or 12", false},     // nine and two digits
      {"the code is ready", false},        // no digits at all
      {"Call 5550 1234 tomorrow", false},  // digits but no keyword
      // Password-like tokens.
      {"Ab1!efgh", true},
      {"Pass.wor9", true},
      {"Abcdefgh12", true},
      {"abc-def-12", true},
      {"Ab1!efg", false},     // seven characters
      {"abcdefgh12", false},  // two classes
      {"ABCDEFGH!!", false},  // two classes
      {"user@Example1", false},
      {"http://Ab1.example", false},
      {"C:\\Users\\Ab1", false},
      {"www.Ab1.com", false},
      {"/usr/Bin1.d", false},
      {"~/Abc.d1xx", false},
      {"P\xC3\xA4sswort1!", false},      // a non-ASCII letter
      {"Ab1! efgh", false},              // inner white space
      {"Aa1" + repeat("x", 61), true},   // 64 characters
      {"Aa1" + repeat("x", 62), false},  // 65 characters
  };
  for (const Case& c : cases)
    EXPECT_EQ(looks_sensitive(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(LooksSensitive, NothingLongerThan120CharactersAfterTrimmingIsSensitive) {
  const std::string code = "verification code 123456 ";
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"120 characters", code + repeat("x", 120 - code.size()), true},
      {"121 characters", code + repeat("x", 121 - code.size()), false},
      // Characters, not bytes: 120 Hangul syllables are 360 bytes.
      {"120 Korean characters", "인증 123456 " + repeat("가", 120 - 10), true},
      {"121 Korean characters", "인증 123456 " + repeat("가", 121 - 10), false},
      // The limit applies to the trimmed text.
      {"a short code padded with white space", repeat(" ", 200) + "123456" + repeat("\n", 200), true},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_sensitive(c.text), c.expected) << c.name;
}
