/*
 * Checks pairing from key generation to the shared key and the six-digit code. Keys come either
 * from the default random source or from a FakeRandom queue that fixes the scalar, and a peer's
 * public key travels as base64 text of its DER form. The tests derive on both sides and compare,
 * then pin the outcome for fixed scalars. The rest covers the edges: scalars out of range, texts
 * that are no P-256 key, the padding of the code and a random source that fails.
 */
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "crypto/pairing.hpp"
#include "platform/fake/random.hpp"
#include "test_keys.hpp"
#include "util/base64.hpp"

using namespace velmoranth_core;
using crypto::derive_pairing_keys;
using crypto::generate_ephemeral_key;
using crypto_test::from_hex;
using platform::fake::FakeRandom;

namespace {

std::string text_of(const crypto::EphemeralKey& key) { return util::base64_encode(key.public_key_der()); }

// Queues the scalar as the next random draw, so generation yields a known key. The hex must be 64
// digits for a value from 1 to n - 1, since draws outside that range are discarded.
crypto::EphemeralKey key_from_scalar(std::string_view scalar_hex) {
  FakeRandom random;
  random.push(from_hex(scalar_hex));
  return generate_ephemeral_key(random);
}

}  // namespace

TEST(Pairing, BothSidesDeriveTheSameKeyAndCodeWhateverFormTheKeyTakes) {
  const auto requester = generate_ephemeral_key();
  const auto answerer = generate_ephemeral_key();
  const auto on_requester = derive_pairing_keys(requester, text_of(answerer));
  ASSERT_TRUE(on_requester.ok()) << on_requester.error().full();
  EXPECT_EQ(on_requester->code.size(), 6u);

  const std::string answerer_text = text_of(answerer);
  // The compressed form holds only x and the parity of y, so its text differs throughout the point
  // although it names the same key.
  const std::string compressed = util::base64_encode(crypto_test::compressed_spki(answerer.public_key_der()));
  // Each form must lead to the same key and code, so the result may depend only on the point and
  // not on how the text was written or pasted.
  const std::pair<const char*, std::string> forms_of_answerer_key[] = {
      {"leading spaces, trailing newline", "  " + answerer_text + "\n"},
      {"tabs and CR LF", "\t" + answerer_text + "\r\n"},
      {"no-break space and ideographic space", "\u00A0" + answerer_text + "\u3000"},
      {"compressed point", compressed},
  };
  for (const auto& [name, text] : forms_of_answerer_key) {
    const auto derived = derive_pairing_keys(requester, text);
    ASSERT_TRUE(derived.ok()) << name << ": " << derived.error().full();
    EXPECT_EQ(derived->key, on_requester->key) << name;
    EXPECT_EQ(derived->code, on_requester->code) << name;
  }

  // The roles are swapped here: own private key with the other's public key. Both sides must agree
  // without being told who asked and who answered.
  const auto on_answerer = derive_pairing_keys(answerer, text_of(requester));
  ASSERT_TRUE(on_answerer.ok()) << on_answerer.error().full();
  EXPECT_EQ(on_answerer->key, on_requester->key);
  EXPECT_EQ(on_answerer->code, on_requester->code);

  // A third device's key gives another key: the agreement really depends on the peer.
  const auto other = derive_pairing_keys(requester, text_of(generate_ephemeral_key()));
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->key, on_requester->key);
}

// Fixed scalars, with the expected results worked out by an independent implementation of P-256, HKDF and the
// three fixed texts. Every device must reach these values, so this catches any change of the derivation.
TEST(Pairing, FixedScalarsGiveTheAgreedKeyAndCode) {
  // Not const, because it is moved from below; after that only the moved-to key may be used.
  auto requester = key_from_scalar("1111111111111111111111111111111111111111111111111111111111111111");
  const auto answerer = key_from_scalar("2222222222222222222222222222222222222222222222222222222222222222");
  EXPECT_EQ(text_of(requester),
            "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEAhfmF/C2RDkoJ4+WmZ5pojpPLBUr321s32bluAKC1O0Z"
            "Sn3ry5dxLS3aPKhaqHZaVvRfx1hZllLyiXxlMG5XlA==");
  EXPECT_EQ(text_of(answerer),
            "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE1lqTl3yqPRsIGFL/V6eeRl8WYFdzBLrq1QXdOkhYnPNQ"
            "GF6JU3LfYiHqOhN1V+Rz/dtnVfBb1QfDxTP86ckShQ==");

  // The key survives a move: the moved-to key still holds the scalar.
  const crypto::EphemeralKey moved = std::move(requester);
  using Side = std::pair<const crypto::EphemeralKey*, const crypto::EphemeralKey*>;
  // The pairs hold pointers because an initializer list copies its elements, and the keys
  // themselves should stay where they are.
  for (const auto& [own, peer] : {Side{&moved, &answerer}, Side{&answerer, &moved}}) {
    const auto keys = derive_pairing_keys(*own, text_of(*peer));
    ASSERT_TRUE(keys.ok()) << keys.error().full();
    EXPECT_EQ(util::base64_encode(keys->key), "VyzwCwnKbORfvluemP4NJ8R1VQ0xRFNhg3CoR8UYC2I=");
    EXPECT_EQ(keys->code, "301592");
  }
}

// The 91 bytes are a 26-byte header and a 65-byte point: 0x04, then x and y at a fixed 32 bytes
// each. The outer length 0x59 is 89, which with its own two bytes makes 91. Base64 turns 91 bytes
// into 31 groups of four characters, 124 in all.
TEST(Pairing, GeneratedPublicKeyIsThe91ByteInfoAnd124CharacterText) {
  for (int i = 0; i < 8; ++i) {
    const auto key = generate_ephemeral_key();
    const auto& der = key.public_key_der();
    ASSERT_EQ(der.size(), 91u);
    EXPECT_EQ(der[0], 0x30);
    EXPECT_EQ(der[1], 0x59);
    EXPECT_EQ(text_of(key).size(), 124u);
    EXPECT_TRUE(crypto::parse_public_key(der).ok());
  }
}

// Draws of 0, n and a value above n must be thrown away, not reduced: the fourth draw, 1, gives the
// generator.
TEST(Pairing, ScalarsOutsideTheGroupOrderAreDrawnAgain) {
  FakeRandom random;
  random.push(std::vector<std::uint8_t>(32, 0x00));
  // This is n, the order of the group, the smallest value too large to be a scalar.
  random.push(from_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"));
  random.push(std::vector<std::uint8_t>(32, 0xFF));
  random.push(from_hex("0000000000000000000000000000000000000000000000000000000000000001"));
  EXPECT_EQ(text_of(generate_ephemeral_key(random)), crypto_test::generator_spki_text);

  // n - 1, the largest scalar, is taken at once: its public key is -G.
  random.push(from_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550"));
  // The call gets n - 1 only if the one before used up all four queued draws. Negating a point
  // keeps x and changes y, so the expected point shares its x with the generator. The offset 26
  // skips the DER header.
  const auto largest = generate_ephemeral_key(random);
  EXPECT_EQ(
      std::vector<std::uint8_t>(largest.public_key_der().begin() + 26, largest.public_key_der().end()),
      from_hex(
          "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296b01cbd1c01e58065711814b583f0"
          "61e9d431cca994cea1313449bf97c840ae0a"));
}

TEST(Pairing, RefusesTextsThatAreNoP256Key) {
  const auto own = generate_ephemeral_key();
  // full is the whole chain of messages joined by ": ", outer just the outermost one. They differ
  // only where the base64 decoder supplies an inner cause.
  struct Case {
    const char* name;
    std::string text;
    std::string_view outer;
    std::string_view full;
  };
  // White space is accepted around a key but not within it. An empty text is valid base64 for zero
  // bytes, so it fails one step later, as DER.
  const std::string spki = std::string(crypto_test::generator_spki_text);
  const Case cases[] = {
      {"not base64", "not a key!", "public key base64", "public key base64: invalid base64"},
      {"white space inside", spki.substr(0, 60) + " " + spki.substr(60), "public key base64",
       "public key base64: invalid base64"},
      {"empty", "", "public key: not a DER SubjectPublicKeyInfo",
       "public key: not a DER SubjectPublicKeyInfo"},
      {"P-384", std::string(crypto_test::p384_spki_text), "public key: curve is not P-256",
       "public key: curve is not P-256"},
  };
  for (const auto& c : cases) {
    const auto derived = derive_pairing_keys(own, c.text);
    ASSERT_FALSE(derived.ok()) << c.name;
    EXPECT_EQ(derived.error().outer(), c.outer) << c.name;
    EXPECT_EQ(derived.error().full(), c.full) << c.name;
  }
}

// The code is the value modulo 1,000,000, padded with zeros on the left: 1,000,042 leaves 42 and
// reads "000042", and the largest 32-bit value, 4,294,967,295, leaves 967295.
TEST(Pairing, ConfirmationCodeIsAlwaysSixDigits) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {42, "000042"},        {0, "000000"},         {999'999, "999999"},
      {1'000'000, "000000"}, {1'000'042, "000042"}, {4'294'967'295u, "967295"},
  };
  for (const auto& [derived, code] : cases) EXPECT_EQ(crypto::confirmation_code(derived), code) << derived;
}

TEST(PairingDeathTest, StopsWhenTheRandomSourceDeliversNothing) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a fork, so the failure set up below is in place there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeRandom random;
  random.fail_next();
  EXPECT_DEATH(generate_ephemeral_key(random), "fatal: random source: fake generator: no entropy");
}
