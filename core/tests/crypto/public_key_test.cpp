/*
 * Checks the parser that turns a DER public key into a P-256 point, and the encoder that goes
 * back. The first test reads one key in its two accepted forms and expects the same point. The
 * second starts from the valid generator key, damages it in one place at a time or swaps in a
 * foreign key, and expects a particular refusal for each. The offsets rest on the layout of the
 * 91-byte form: 26 header bytes, the form byte at 26, x from 27 and y from 59.
 */
#include <gtest/gtest.h>

#include <random>

#include "bytes.hpp"
#include "crypto/public_key.hpp"
#include "test_keys.hpp"
#include "util/base64.hpp"

using namespace velmoranth_core;
using crypto::parse_public_key;
using crypto_test::from_hex;

namespace {

// Throws instead of using an assertion, because gtest's ASSERT macros cannot be used in a function
// that returns a value.
std::vector<std::uint8_t> decode(std::string_view text) {
  auto bytes = util::base64_decode(text);
  if (!bytes) throw std::invalid_argument("bad base64 in a test key");
  return std::move(bytes).value();
}

std::vector<std::uint8_t> generator_spki() { return decode(crypto_test::generator_spki_text); }

}  // namespace

TEST(PublicKey, ReadsUncompressedAndCompressedPointsAlike) {
  const auto uncompressed = generator_spki();
  const auto from_uncompressed = parse_public_key(uncompressed);
  ASSERT_TRUE(from_uncompressed.ok()) << from_uncompressed.error().full();
  // This form of std::equal compares as many bytes as the parsed point has and ignores what
  // follows. The re-encoding check below uses the four-iterator form, which also compares lengths.
  EXPECT_TRUE(std::equal(from_uncompressed->begin(), from_uncompressed->end(), uncompressed.begin() + 26));

  const auto from_compressed = parse_public_key(crypto_test::compressed_spki(uncompressed));
  ASSERT_TRUE(from_compressed.ok()) << from_compressed.error().full();
  // The compressed key carries no y, so equality here means that y was recomputed from x with the
  // right sign.
  EXPECT_EQ(*from_compressed, *from_uncompressed);

  const auto encoded = crypto::encode_public_key(*from_uncompressed);
  EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), uncompressed.begin(), uncompressed.end()));
}

TEST(PublicKey, RefusesEverythingButOneNamedCurveP256Key) {
  const auto valid = generator_spki();
  // Works on a copy, so each case differs from the valid key in a single byte.
  auto with = [&](std::size_t offset, std::uint8_t value) {
    auto bytes = valid;
    bytes[offset] = value;
    return bytes;
  };
  auto appended = [&](std::span<const std::uint8_t> tail) { return crypto_test::concat({valid, tail}); };
  // The generator's compressed form with x replaced by the field prime p, which no coordinate may reach.
  auto x_equal_to_prime = crypto_test::compressed_spki(valid);
  const auto prime = from_hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  // In the compressed form, byte 26 holds the sign of y and the 32 bytes of x begin at 27.
  std::copy(prime.begin(), prime.end(), x_equal_to_prime.begin() + 27);
  // Long-form length where the short form fits: valid BER, not DER.
  auto long_form_length = from_hex("308159");
  // Replaces the two bytes 30 59 with 30 81 59: the same length of 89, spelled with one byte more
  // than needed. The rest of the key is unchanged.
  long_form_length.insert(long_form_length.end(), valid.begin() + 2, valid.end());
  auto compact = crypto_test::compressed_spki(valid);
  compact[26] = 0x05;
  // The seed is fixed and the standard defines the sequence of mt19937, so these bytes are the
  // same on each run and the expected error stays stable.
  std::mt19937 noise(7);
  std::vector<std::uint8_t> random_bytes(91);
  for (auto& byte : random_bytes) byte = static_cast<std::uint8_t>(noise());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> der;
    std::string_view error;
  };
  // Byte 25 counts the unused bits of the bit string, and byte 90 is the last of y. Appended bytes
  // lie beyond the outer length, so the key itself still parses and the error names the tail; a
  // key cut short no longer fills that length and fails as DER.
  const Case cases[] = {
      {"P-384", decode(crypto_test::p384_spki_text), "public key: curve is not P-256"},
      {"RSA", decode(crypto_test::rsa_spki_text), "public key: not an elliptic-curve key"},
      {"explicit parameters that describe P-256", decode(crypto_test::explicit_p256_spki_text),
       "public key: explicit curve parameters are not accepted"},
      {"one trailing byte", appended(std::vector<std::uint8_t>{0x00}),
       "public key: trailing bytes after the key"},
      {"two keys", appended(valid), "public key: trailing bytes after the key"},
      {"y changed: off the curve", with(90, valid[90] ^ 0x01), "public key: point is not on the curve"},
      {"x equal to the field prime", x_equal_to_prime, "public key: point is not on the curve"},
      {"point at infinity", from_hex("3019301306072a8648ce3d020106082a8648ce3d03010703020000"),
       "public key: unsupported point encoding"},
      {"compact form (x only)", compact, "public key: unsupported point encoding"},
      {"hybrid form", with(26, 0x06), "public key: unsupported point encoding"},
      {"unused bits in the bit string", with(25, 0x01), "public key: not a DER SubjectPublicKeyInfo"},
      {"cut short", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1),
       "public key: not a DER SubjectPublicKeyInfo"},
      {"long-form length", long_form_length, "public key: not a DER SubjectPublicKeyInfo"},
      {"empty", {}, "public key: not a DER SubjectPublicKeyInfo"},
      {"random bytes", random_bytes, "public key: not a DER SubjectPublicKeyInfo"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_public_key(c.der);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error().outer(), c.error) << c.name;
    // A chain of one means that the refusal carries no inner cause, so the message compared above
    // is all a caller gets.
    EXPECT_EQ(parsed.error().chain().size(), 1u) << c.name;
  }
}
