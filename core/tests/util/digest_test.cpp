/*
 * Checks the hex writer and SHA-256 over a list of parts against fixed digests, where splitting
 * the same bytes differently must not change the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "util/hex.hpp"
#include "util/sha256.hpp"

using namespace velmoranth_core::util;

TEST(Hex, WritesTwoLowercaseDigitsPerByte) {
  const std::array<std::uint8_t, 5> bytes = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  EXPECT_EQ(hex_lower(bytes), "000fa5ff10");
  EXPECT_EQ(hex_lower({}), "");
}

TEST(Sha256, DigestsTheConcatenationOfItsParts) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256_hex_parts({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex_parts({"abc"}), abc);  // a literal's terminating zero is not hashed
  EXPECT_EQ(sha256_hex_parts({"a", "", std::string("bc")}), abc);
  // Part boundaries leave no trace in the digest: this hashes the same bytes as "tabc".
  EXPECT_EQ(sha256_hex_parts({"t", "abc"}),
            "6e39423730d9bd69db0e5c936ab50b35ead067c0c7db9a26292e5340c62f8f4f");

  // Texts, single zero bytes and fixed-width numbers mixed, as names derived from several fields are built.
  const std::array<std::uint8_t, 1> zero = {0};
  // The number 256 as eight bytes, highest byte first.
  const std::vector<std::uint8_t> size = {0, 0, 0, 0, 0, 0, 1, 0};
  // The zero bytes keep neighbouring texts apart; without them "id", "key" would hash like "idk",
  // "ey".
  EXPECT_EQ(sha256_hex_parts({"id", zero, std::string_view("key"), zero, size}),
            "b40a52cde1b4f102ce866591cc1e802502db6d1115b0da684774e6e0b08fcff0");

  const auto digest = sha256_parts({"ab", "c"});
  EXPECT_EQ(hex_lower(digest), abc);
}
