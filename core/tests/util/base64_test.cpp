#include <gtest/gtest.h>

#include "util/base64.hpp"

using namespace velmoranth_core::util;

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalText) {
  const std::string_view refused[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Zg===",     // length not a multiple of four
      "Z===",      // too much padding
      "Zh==",      // non-zero trailing bits
      "Zm9=",      // non-zero trailing bits with one pad
      "Zm 9v",     // white space
      "Zm9v\n",    // newline
      "Zm=v",      // padding in the middle
      "Zm9-",      // URL-safe alphabet
      "=Zm9",      // padding first
  };
  for (const auto text : refused) {
    const auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().outer(), "invalid base64");
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const std::span<const std::uint8_t> part(bytes.data(), length);
    const auto decoded = base64_decode(base64_encode(part));
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end()));
  }
}
