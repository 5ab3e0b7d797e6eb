/*
 * Checks that sixteen random bytes become UUID text with the version and variant bits forced, and
 * that a failing source is reported.
 */
#include <gtest/gtest.h>

#include "platform/fake/random.hpp"
#include "platform/uuid.hpp"

using namespace velmoranth_core::platform;

TEST(Uuid, SetsVersionAndVariantBitsOverTheRandomBytes) {
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
  };
  for (const auto& [fill, text] : cases) {
    fake::FakeRandom random;
    random.push(std::vector<std::uint8_t>(16, fill));
    EXPECT_EQ(new_uuid_v4(random).value(), text);
  }
  // Byte a6 becomes 46 for the version, while a8 already starts with bits 10 and so stays as it
  // is.
  fake::FakeRandom counter(0xA0);  // bytes a0 a1 ... af
  EXPECT_EQ(new_uuid_v4(counter).value(), "a0a1a2a3-a4a5-46a7-a8a9-aaabacadaeaf");
}

TEST(Uuid, FailsWhenTheRandomSourceFails) {
  fake::FakeRandom random;
  random.fail_next();
  EXPECT_FALSE(new_uuid_v4(random).ok());
}
