/*
 * Checks the package signature verifier against keys and signatures from the real minisign
 * program. Each test signs the fixture's package, then passes the result on as it is or with one
 * part changed, and compares the outcome or the exact reason for refusal. Signature texts are
 * base64 of a whole four-line file, so the tests edit single lines through minisign_line and
 * with_minisign_line. The minisign program must be on the PATH, or SetUp fails each test.
 */
#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"
#include "updater/minisign.hpp"
#include "updater/minisign_tool.hpp"
#include "util/base64.hpp"

namespace velmoranth_desktop_lib::updater {
namespace {

using velmoranth_core::util::base64_decode;
using velmoranth_core::util::base64_encode;
using velmoranth_test::minisign_line;
using velmoranth_test::MinisignKeyPair;
using velmoranth_test::ScratchFolder;
using velmoranth_test::with_minisign_line;

// Undecodable input marks the test as failed but lets it run on with an empty string, so callers
// that index into the result rely on good input.
std::string decoded(std::string_view base64) {
  auto bytes = base64_decode(base64);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and two new key
// pairs. `scratch` must stay declared before the keys, whose constructors write their files into
// its folder.
class MinisignTest : public ::testing::Test {
 protected:
  MinisignTest() : keys(scratch.path(), "release"), other_keys(scratch.path(), "other") {}
  // A failed assertion here keeps the test body from running without usable keys.
  void SetUp() override { ASSERT_TRUE(keys.created() && other_keys.created()); }

  ScratchFolder scratch;
  MinisignKeyPair keys;
  MinisignKeyPair other_keys;
  // Binary bytes, a zero byte among them, as a package has.
  const std::string package = std::string("\x7f\x45LF package bytes\0\xff", 20) + std::string(5000, 'p');
};

TEST_F(MinisignTest, PreHashedAndLegacySignaturesOfTheToolPass) {
  // Both signature forms must pass: of the package's hash, the tool's default here, and of the
  // package itself (legacy).
  for (const bool legacy : {false, true}) {
    const std::string signature = keys.sign(package, legacy, "timestamp:1 file:velmoranth.deb");
    ASSERT_FALSE(signature.empty());
    const auto decoded_signature = decode_minisign_signature(signature);
    ASSERT_TRUE(decoded_signature.ok()) << decoded_signature.error().description;
    EXPECT_EQ(decoded_signature.value().prehashed, !legacy);
    EXPECT_EQ(decoded_signature.value().trusted_comment, "timestamp:1 file:velmoranth.deb");
    // On success the verifier returns the trusted comment, so the caller gets the text that the
    // signature vouches for.
    const auto verified = verify_package_signature(package, signature, keys.pubkey_base64());
    ASSERT_TRUE(verified.ok()) << verified.error().description;
    EXPECT_EQ(verified.value(), "timestamp:1 file:velmoranth.deb");
  }
}

TEST_F(MinisignTest, AnotherKeyAChangedCommentOrAChangedByteFail) {
  const std::string signature = keys.sign(package);
  std::string changed_package = package;
  // Index 4000 lies in the run of 'p' after the 20 leading bytes; flipping the lowest bit makes it
  // 'q' and keeps the length.
  changed_package[4000] ^= 0x01;
  std::string forged_key_id = other_keys.sign(package);
  // The other key's signature relabelled with the release key's id: only the signature check can catch it.
  const std::string release_id = decoded(minisign_line(signature, 1)).substr(2, 8);
  std::string other_line = decoded(minisign_line(forged_key_id, 1));
  other_line.replace(2, 8, release_id);
  forged_key_id = with_minisign_line(forged_key_id, 1, base64_encode(other_line));

  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    std::string pubkey;
    std::string description_start;
  };
  const Case cases[] = {
      {"another key", package, other_keys.sign(package), keys.pubkey_base64(),
       "update signature was made with key"},
      {"another public key", package, signature, other_keys.pubkey_base64(),
       "update signature was made with key"},
      {"forged key id", package, forged_key_id, keys.pubkey_base64(),
       "update signature does not match the package"},
      {"changed trusted comment", package,
       with_minisign_line(signature, 2, "trusted comment: release, but newer"), keys.pubkey_base64(),
       "the trusted comment of the update signature does not match"},
      {"changed byte", changed_package, signature, keys.pubkey_base64(),
       "update signature does not match the package"},
      {"legacy, changed byte", changed_package, keys.sign(package, true), keys.pubkey_base64(),
       "update signature does not match the package"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_package_signature(c.bytes, c.signature, c.pubkey);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_EQ(verified.error().kind, UpdateErrorKind::Other) << c.name;
    // Only the start is compared, so a message may go on with details such as key ids that differ
    // on every run.
    EXPECT_TRUE(verified.error().description.starts_with(c.description_start))
        << c.name << ": " << verified.error().description;
  }
}

TEST_F(MinisignTest, UndecodableKeysAndSignaturesAreRefused) {
  const std::string signature = keys.sign(package);
  const std::string pubkey = keys.pubkey_base64();
  std::string unknown_key_algorithm = decoded(minisign_line(pubkey, 1));
  // Only the algorithm changes here and in the signature below; length and base64 stay valid, so
  // the refusal can't be blamed on the shape.
  unknown_key_algorithm[1] = 'X';
  std::string unknown_signature_algorithm = decoded(minisign_line(signature, 1));
  unknown_signature_algorithm[0] = 'R';

  struct Case {
    const char* name;
    std::string signature;
    std::string pubkey;
    std::string description;
  };
  // Each case spoils one input and keeps the other valid, so the message shows which check refused
  // it. The short key line is cut on a base64 boundary: 42 bytes make 56 characters, and the 52
  // kept still decode, to 39 bytes, so it is the length that must be noticed.
  const Case cases[] = {
      {"no key", signature, "", "no update public key is configured"},
      {"key not base64", signature, "not base64!", "update public key is not valid base64"},
      {"key line only", signature, base64_encode(minisign_line(pubkey, 1)),
       "update public key is not a minisign public key"},
      {"key line too short", signature, with_minisign_line(pubkey, 1, minisign_line(pubkey, 1).substr(0, 52)),
       "update public key is not a minisign public key"},
      {"key without comment", signature, with_minisign_line(pubkey, 0, "comment: minisign public key"),
       "update public key is not a minisign public key"},
      {"key of unknown algorithm", signature,
       with_minisign_line(pubkey, 1, base64_encode(unknown_key_algorithm)),
       "update public key has an unknown algorithm"},
      {"signature not base64", "%%%%", pubkey, "update signature is not valid base64"},
      {"signature lines missing",
       base64_encode(minisign_line(signature, 0) + "\n" + minisign_line(signature, 1) + "\n"), pubkey,
       "update signature is not a minisign signature"},
      {"signature line not base64", with_minisign_line(signature, 1, "RUQ*not*base64"), pubkey,
       "update signature is not a minisign signature"},
      {"global signature too long", with_minisign_line(signature, 3, minisign_line(signature, 3) + "AAAA"),
       pubkey, "update signature is not a minisign signature"},
      {"trusted comment unmarked", with_minisign_line(signature, 2, "comment: release"), pubkey,
       "update signature is not a minisign signature"},
      {"signature of unknown algorithm",
       with_minisign_line(signature, 1, base64_encode(unknown_signature_algorithm)), pubkey,
       "update signature has an unknown algorithm"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_package_signature(package, c.signature, c.pubkey);
    ASSERT_FALSE(verified.ok()) << c.name;
    // Compared whole, unlike the prefixes in the test above, since these messages hold no key ids.
    EXPECT_EQ(verified.error().description, c.description) << c.name;
  }
}

TEST_F(MinisignTest, AcceptsCarriageReturnLineEnds) {
  std::string text = decoded(keys.sign(package));
  // The insert moves the line feed to at + 1, so the search resumes at at + 2; one less would find
  // the same line feed forever. In "ab\ncd\n" the first hit is 2, the line feed moves to 3, and
  // the search goes on from 4.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.insert(at, "\r");
  // The tool signed the trusted comment without a carriage return, so this passes only if the
  // verifier leaves it out of the comment.
  EXPECT_TRUE(verify_package_signature(package, base64_encode(text), keys.pubkey_base64()).ok());
}

}  // namespace
}  // namespace velmoranth_desktop_lib::updater
