#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bytes.hpp"
#include "crypto/pairing.hpp"
#include "platform/fake/random.hpp"
#include "util/base64.hpp"

namespace {

using namespace velmoranth_core;
using crypto::EphemeralKey;

// Private scalars the test knows, so that it can look for them in the bytes a key occupied.
const std::vector<std::uint8_t> kScalar =
    crypto_test::from_hex("3c1d2e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d");
const std::vector<std::uint8_t> kOtherScalar =
    crypto_test::from_hex("5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b");

EphemeralKey key_from(const std::vector<std::uint8_t>& scalar) {
  platform::fake::FakeRandom random;
  random.push(scalar);
  return crypto::generate_ephemeral_key(random);
}

// Storage of the test's own for one key, so that its bytes can be read after the key has gone. The reads are
// volatile: nothing may assume what a destroyed key left there.
struct KeyStorage {
  alignas(EphemeralKey) unsigned char bytes[sizeof(EphemeralKey)];

  EphemeralKey* place(EphemeralKey key) { return new (bytes) EphemeralKey(std::move(key)); }

  bool holds(const std::vector<std::uint8_t>& scalar) const {
    const volatile unsigned char* seen = bytes;
    std::vector<std::uint8_t> copy(sizeof bytes);
    for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = seen[i];
    return std::search(copy.begin(), copy.end(), scalar.begin(), scalar.end()) != copy.end();
  }
};

std::string code_between(const EphemeralKey& own, const EphemeralKey& other) {
  const auto keys = crypto::derive_pairing_keys(own, util::base64_encode(other.public_key_der()));
  return keys ? keys->code : "";
}

// The scalar is left nowhere: not in a key moved from, overwritten, or dropped.
TEST(EphemeralKeyWipe, TheScalarLeavesNoCopyBehind) {
  const EphemeralKey peer = key_from(kOtherScalar);
  const std::string expected_code = code_between(key_from(kScalar), peer);

  KeyStorage moved_from;
  EphemeralKey* source = moved_from.place(key_from(kScalar));
  ASSERT_TRUE(moved_from.holds(kScalar)) << "the search cannot see the scalar";
  EphemeralKey taken(std::move(*source));
  EXPECT_FALSE(moved_from.holds(kScalar)) << "a move left the scalar behind";
  EXPECT_EQ(code_between(taken, peer), expected_code) << "the move lost the scalar";
  source->~EphemeralKey();

  KeyStorage assigned_from;
  KeyStorage assigned_to;
  EphemeralKey* from = assigned_from.place(std::move(taken));
  EphemeralKey* to = assigned_to.place(key_from(kOtherScalar));
  *to = std::move(*from);
  EXPECT_FALSE(assigned_from.holds(kScalar)) << "an assignment left the scalar behind";
  EXPECT_EQ(code_between(*to, peer), expected_code);
  from->~EphemeralKey();

  ASSERT_TRUE(assigned_to.holds(kScalar));
  to->~EphemeralKey();
  EXPECT_FALSE(assigned_to.holds(kScalar)) << "a dropped key left its scalar";
}

}  // namespace
