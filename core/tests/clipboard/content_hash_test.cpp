/*
 * Holds clip_content_hash to fixed hexadecimal digests for text, rich text, raw and encoded images
 * and file lists. Pairs of cases show what counts: rich text hashes like its plain text and the
 * MIME text of an image changes nothing, while two raw images with the same pixels differ through
 * their sides. A digest that fails here means the hashed bytes have changed, so hashes computed
 * earlier no longer match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clipboard/content_hash.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::clipboard;
using namespace std::string_literals;

namespace {

// Expected digests were computed independently: SHA-256 of the tag byte and the payload bytes.
std::vector<std::uint8_t> pattern_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // The values run 3, 10, 17 and so on; as 7 is odd, they repeat only after 256 bytes, so lost or
  // swapped pixel bytes would change the digest.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
  return bytes;
}

}  // namespace

TEST(ClipContentHash, MatchesTheFixedDigestOfEachForm) {
  struct Case {
    const char* name;
    CapturedClip clip;
    const char* expected;
  };
  // The side 258 is 0x0102, so cutting it to one byte or swapping its bytes would change the
  // digest; both shapes need 258 * 4 = 1032 pixel bytes. Empty text and an empty file list still
  // hash differently, because the tag byte comes before an empty payload.
  const std::vector<Case> cases = {
      {"text abc is the digest of \"tabc\"", TextClip{"abc"},
       "6e39423730d9bd69db0e5c936ab50b35ead067c0c7db9a26292e5340c62f8f4f"},
      {"empty text", TextClip{""}, "e3b98a4da31a127d4bde6e43033f66ba274cab0eb7eb1c70ec41402bf6273dd8"},
      {"Korean text as UTF-8", TextClip{"안녕"},
       "2d616d18331366ae5b717d0f478ee69cbd6dffd48c54cf2c01cfd432aec764fd"},
      {"rich text hashes its plain text only", RichClip{"abc", "<b>abc</b>", "{\\rtf1 abc}"},
       "6e39423730d9bd69db0e5c936ab50b35ead067c0c7db9a26292e5340c62f8f4f"},
      {"raw image 258 x 1", ImageClip{media::RgbaImage{258, 1, pattern_bytes(258 * 4)}},
       "c1ea033d98b0940c840e5574d49f28a6e80409e272317af437d0420afc5aea32"},
      {"raw image 1 x 258, same pixels", ImageClip{media::RgbaImage{1, 258, pattern_bytes(258 * 4)}},
       "8fd067a0b2fd1813f82d1107cbf7045fe69d48cd7a90236857391e1fca9d2bcd"},
      {"encoded image", ImageClip{media::EncodedImage{"image/png", {0x89, 0x50, 0x4E, 0x47, 0, 1, 2}}},
       "40eb56f4a18dea258e401627a0a9b0182ef98d6c0932bf16e5fe9765539f431e"},
      {"encoded image, the MIME text does not count",
       ImageClip{media::EncodedImage{"image/jpeg", {0x89, 0x50, 0x4E, 0x47, 0, 1, 2}}},
       "40eb56f4a18dea258e401627a0a9b0182ef98d6c0932bf16e5fe9765539f431e"},
      {"files, each path ends in a zero byte", FilesClip{{"/home/u/a.txt", "/tmp/b c"}},
       "680a4a9208a74343510996db7475eb5498cf5decb77eb0c26d741b5bc3f37c16"},
      {"no files", FilesClip{}, "252f10c83610ebca1a059c0bae8255eba2f95be4d1d7bcfa89d7248a82d9f111"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip_content_hash(c.clip), c.expected) << c.name;
}

#ifndef _WIN32
// Needs paths made of raw bytes, which Windows paths are not. The byte 0xFF is hashed as EF BF BD,
// so two different paths can share one hash.
TEST(ClipContentHash, PathBytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  const std::string lossy = clip_content_hash(FilesClip{{"/tmp/x\xFFy"}});
  EXPECT_EQ(lossy, "c89699d23fad4b312e62c6872ce0acaa18b59c73188b186f70c5e828c2f517ee");
  EXPECT_EQ(lossy, clip_content_hash(FilesClip{{"/tmp/x\xEF\xBF\xBDy"}}));
}
#endif
