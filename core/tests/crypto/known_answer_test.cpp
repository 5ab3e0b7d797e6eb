// Known answers from RFC 5869 (HKDF-SHA256) and from the AES-GCM submission's 256-bit test cases, run through
// the same functions that pairing and sealed frames use.
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/sealed_frame.hpp"
#include "platform/fake/random.hpp"

using namespace velmoranth_core::crypto;
using crypto_test::concat;
using crypto_test::from_hex;

TEST(KnownAnswer, HkdfSha256MatchesRfc5869) {
  // The fields are hex, and the length of okm also sets how much output is requested: 42, 82 and
  // 42 bytes. With 32-byte SHA-256 blocks, 82 bytes need three blocks and use 18 bytes of the
  // last, so both the chaining of blocks and the cut at the end are checked.
  struct Case {
    const char* name;
    std::string_view ikm, salt, info, okm;
  };
  const Case cases[] = {
      {"basic", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
       "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"long inputs",
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
       "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
       "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
       "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
       "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
       "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"empty salt and info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    const auto expected = from_hex(c.okm);
    // The size of the buffer is the length request, as no separate length is passed. It has to be
    // sized before the call.
    std::vector<std::uint8_t> out(expected.size());
    // The call takes salt before ikm, while Case lists ikm first. All of them are byte vectors, so
    // a swap would still compile and show only as wrong output.
    ASSERT_TRUE(hkdf_sha256(from_hex(c.salt), from_hex(c.ikm), from_hex(c.info), out).ok()) << c.name;
    EXPECT_EQ(out, expected) << c.name;
  }
}

// A sealed frame is length, nonce, ciphertext and tag, so with the nonce fixed the published ciphertext and
// tag must appear byte for byte, and the body must open back to the plaintext.
TEST(KnownAnswer, SealedFramesCarryAesGcmTestVectors) {
  struct Case {
    const char* name;
    std::string_view key, nonce, aad, plaintext, ciphertext, tag;
  };
  // Cases 15 and 16 share this key and nonce. Case 16 keeps the first 120 hex digits, 60 bytes, so
  // its last block has only 12. GCM encrypts with a key stream, so the shorter ciphertext is a
  // prefix of the longer one, while the tag differs.
  const std::string_view key_15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  const std::string_view plaintext_15 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
      "b16aedf5aa0de657ba637b391aafd255";
  const std::string_view ciphertext_15 =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
      "c5f61e6393ba7a0abcc9f662898015ad";
  const Case cases[] = {
      {"13: empty", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"14: one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"15: four blocks", key_15, "cafebabefacedbaddecaf888", "", plaintext_15, ciphertext_15,
       "b094dac5d93471bdec1a502270e3cc6c"},
      {"16: partial block with associated data", key_15, "cafebabefacedbaddecaf888",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2", plaintext_15.substr(0, 120), ciphertext_15.substr(0, 120),
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    const auto key = from_hex(c.key);
    const auto nonce = from_hex(c.nonce);
    const auto plaintext = from_hex(c.plaintext);
    const auto aad_bytes = from_hex(c.aad);
    // The associated data goes in as a string but is raw bytes. Building it from iterators keeps
    // the exact length, even if a byte is zero.
    const std::string aad(aad_bytes.begin(), aad_bytes.end());
    auto cipher = session_cipher_from_key(key);
    ASSERT_TRUE(cipher.ok()) << c.name;
    velmoranth_core::platform::fake::FakeRandom random;
    // seal_frame takes its nonce from this source, so the published nonce has to be queued before
    // the call.
    random.push(nonce);

    const auto frame = seal_frame(**cipher, aad, std::span<const std::uint8_t>(plaintext), random);
    // The length field counts the 12-byte nonce, the ciphertext and the 16-byte tag, but not
    // itself. The longest case has 64 + 28 = 92, so one byte is enough and the other three header
    // bytes stay zero. A vector with more than 227 bytes of plaintext would overflow this cast.
    const auto length = static_cast<std::uint8_t>(plaintext.size() + 28);
    const std::vector<std::uint8_t> header = {0, 0, 0, length};
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.end()),
              concat({header, nonce, from_hex(c.ciphertext), from_hex(c.tag)}))
        << c.name;

    // open_frame expects the body without the length field, hence the step over the first four
    // bytes.
    auto opened =
        open_frame(**cipher, aad, velmoranth_core::util::ByteBuffer(frame.begin() + 4, frame.end()));
    ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error().full();
    EXPECT_EQ(std::vector<std::uint8_t>(opened->plaintext().begin(), opened->plaintext().end()), plaintext)
        << c.name;
  }
}

// HKDF expands to at most 255 digest blocks; a longer request is refused as bad input, never fatal, and the
// longest one still agrees with the published output on its first bytes.
TEST(KnownAnswer, HkdfSha256RefusesOutputPastItsLimit) {
  // These are the inputs of the "basic" case above. HKDF builds its output block by block and the
  // requested length does not enter the blocks, so the first 42 of the longest output must equal
  // that case's okm.
  const auto ikm = from_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  const auto salt = from_hex("000102030405060708090a0b0c");
  const auto info = from_hex("f0f1f2f3f4f5f6f7f8f9");

  // 255 blocks of 32 bytes make 8160, the limit named in the error text below.
  std::vector<std::uint8_t> longest(hkdf_sha256_max_output);
  ASSERT_TRUE(hkdf_sha256(salt, ikm, info, longest).ok());
  EXPECT_EQ(std::vector<std::uint8_t>(longest.begin(), longest.begin() + 42),
            from_hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));

  // The 0xAA fill is a marker: the last check finds it unchanged, which shows that a refused
  // request writes nothing to the caller's buffer.
  std::vector<std::uint8_t> too_long(hkdf_sha256_max_output + 1, 0xAA);
  const auto refused = hkdf_sha256(salt, ikm, info, too_long);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), velmoranth_core::util::ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().full(), "hkdf output of 8161 bytes is over 8160");
  EXPECT_EQ(too_long, std::vector<std::uint8_t>(hkdf_sha256_max_output + 1, 0xAA));
}
