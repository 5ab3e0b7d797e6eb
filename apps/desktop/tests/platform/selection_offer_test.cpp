/*
 * Checks how a clip becomes the set of named targets that other programs can ask for. Each test
 * builds an offer with make_offer and inspects target names, in order, and their bytes. Text goes
 * out in up to three encodings, images as PNG, and files as two lists of the same resolved paths.
 * A clip that leaves nothing usable must give an error, not an empty offer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/image_decode.hpp"
#include "media/image_fixtures.hpp"
#include "media/png_encode.hpp"
#include "platform/file_uris.hpp"
#include "platform/selection_offer.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_desktop_lib::platform;
using namespace velmoranth_core;
using clipboard::CapturedClip;

namespace {

// Compared whole with the outer error text, so a change of even one letter has to be made on both
// sides.
constexpr const char* conversion_text =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to "
    "the appropriate format.";

// Keeps the order of the offer, so comparisons fail on a reordering as well as on a missing or
// extra target.
std::vector<std::string> names_of(const SelectionOffer& offer) {
  std::vector<std::string> names;
  for (const auto& target : offer.targets) names.push_back(target.name);
  return names;
}

std::string text_of(const SelectionOffer& offer, std::string_view name) {
  const OfferedTarget* target = offer.find(name);
  // The marker tells a target that is missing from one offered with no bytes.
  return target == nullptr ? "<absent>" : std::string(target->bytes.begin(), target->bytes.end());
}

TEST(SelectionOffer, TextIsOfferedUnderEveryTextTarget) {
  auto latin = make_offer(clipboard::TextClip{"caf\xC3\xA9"});
  ASSERT_TRUE(latin);
  EXPECT_EQ(names_of(*latin),
            (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}));
  EXPECT_EQ(text_of(*latin, "UTF8_STRING"), "caf\xC3\xA9");
  EXPECT_EQ(text_of(*latin, "text/plain;charset=utf-8"), "caf\xC3\xA9");
  // The accented letter is two bytes in UTF-8 (C3 A9) but the single byte E9 in Latin-1.
  EXPECT_EQ(text_of(*latin, "STRING"), "caf\xE9");

  auto korean = make_offer(clipboard::TextClip{"\xED\x95\x9C\xEA\xB8\x80"});
  ASSERT_TRUE(korean);
  // Korean letters have no Latin-1 form, so STRING is left out rather than offered with
  // replacement characters.
  EXPECT_EQ(names_of(*korean), (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8"}));
}

TEST(SelectionOffer, RichTextOffersItsHtmlButNotItsRtf) {
  auto rich = make_offer(clipboard::RichClip{"Hello", "<b>Hello</b>", "{\\rtf1 Hello}"});
  ASSERT_TRUE(rich);
  EXPECT_EQ(names_of(*rich),
            (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/html"}));
  EXPECT_EQ(text_of(*rich, "text/html"), "<b>Hello</b>");

  // Without html the rtf leaves no trace: the offer is the same as for plain text.
  auto rtf_only = make_offer(clipboard::RichClip{"Hello", std::nullopt, "{\\rtf1 Hello}"});
  ASSERT_TRUE(rtf_only);
  EXPECT_EQ(names_of(*rtf_only),
            (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}));
}

TEST(SelectionOffer, ImagesAreOfferedAsPng) {
  const media::RgbaImage picture = media_fixtures::pattern(7, 5);
  // Made by the fixtures, so that passing it through can be told from encoding it again with the
  // program's own encoder.
  const media_fixtures::Bytes foreign_png = media_fixtures::png_file(picture);
  const media_fixtures::Bytes jpeg = media_fixtures::jpeg_file(picture);

  // Another encoder's PNG stays byte for byte, so our own write reads back with the same content.
  auto png = make_offer(clipboard::ImageClip{media::EncodedImage{"image/png", foreign_png}});
  ASSERT_TRUE(png);
  EXPECT_EQ(names_of(*png), std::vector<std::string>{"image/png"});
  EXPECT_EQ(png->find("image/png")->bytes, foreign_png);

  // Anything else is decoded and encoded as PNG; the type is told by the bytes, not by the label.
  for (const std::string mime : {"image/jpeg", "image/png"}) {
    // The same JPEG goes in under a right and a wrong label; trusting the label would hand out
    // JPEG bytes as image/png in the second round.
    auto converted = make_offer(clipboard::ImageClip{media::EncodedImage{mime, jpeg}});
    ASSERT_TRUE(converted) << mime;
    auto offered = media::decode_image(converted->find("image/png")->bytes);
    ASSERT_TRUE(offered);
    // Compared with the decoded JPEG, not the original picture, because JPEG compression may
    // already have changed the pixels.
    EXPECT_EQ(*offered, *media::decode_image(jpeg)) << mime;
  }

  // A whole PNG file is handed on unread: not even pixels that would not inflate stop it. A PNG with a
  // fault in its chunks is decoded, as anything else is.
  std::vector<media_fixtures::PngChunk> chunks = media_fixtures::png_chunks(foreign_png);
  for (auto& chunk : chunks) {
    // Bytes of 0xFF are no valid zlib stream, so decoding this file would fail; the offer can
    // succeed only if the pixels are left alone.
    if (chunk.type == "IDAT") std::fill(chunk.data.begin(), chunk.data.end(), 0xFF);
  }
  const media_fixtures::Bytes unread = media_fixtures::png_from_chunks(chunks);
  auto whole = make_offer(clipboard::ImageClip{media::EncodedImage{"image/png", unread}});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->find("image/png")->bytes, unread);
  media_fixtures::Bytes faulty = unread;
  // The closing IEND chunk takes 12 bytes: length, type and checksum of 4 each. The 14th byte from
  // the end is therefore in the checksum of the chunk before it, and flipping one bit makes that
  // checksum wrong.
  faulty[faulty.size() - 14] ^= 1;
  auto decoded = make_offer(clipboard::ImageClip{media::EncodedImage{"image/png", faulty}});
  // The fault sends the file to the decoder, and it fails there, which shows that the two paths
  // really differ.
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().outer(), "image decode");

  auto raw = make_offer(clipboard::ImageClip{picture});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("image/png")->bytes, *media::encode_png(picture));
}

TEST(SelectionOffer, UnusableImagesFail) {
  // One image has no width; the other needs 2 x 2 x 4 = 16 bytes and has 15.
  const std::vector<media::RgbaImage> bad = {{0, 1, {}}, {2, 2, std::vector<std::uint8_t>(15)}};
  for (const auto& image : bad) {
    auto offer = make_offer(clipboard::ImageClip{image});
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error().outer(), conversion_text);
  }
  // A file that does not decode fails with the decoder's own error.
  auto garbage = make_offer(clipboard::ImageClip{media::EncodedImage{"image/png", {1, 2, 3, 4}}});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().outer(), "image decode");
}

TEST(SelectionOffer, FilesAreOfferedByTheirResolvedPaths) {
  velmoranth_test::ScratchFolder folder;
  // The scratch folder may itself lie behind a symlink, so its path is resolved first to match
  // what the offer will hold.
  const auto real = std::filesystem::canonical(folder.path()) / "report 1.txt";
  std::ofstream(real) << "x";
  std::filesystem::create_symlink(real, folder.path() / "link");
  const auto missing = folder.path() / "gone.txt";

  // Three paths go in and two come out: the link resolves to the real file, the missing one is
  // dropped, and the real file is listed again because duplicates are not merged.
  auto offer = make_offer(clipboard::FilesClip{{folder.path() / "link", missing, real}});
  ASSERT_TRUE(offer);
  const std::string uri = file_uri(real);
  // Makes sure the name's space arrives escaped, so the comparisons below do cover an encoded
  // path.
  ASSERT_TRUE(uri.ends_with("/report%201.txt"));
  EXPECT_EQ(text_of(*offer, "text/uri-list"), uri + "\r\n" + uri + "\r\n");
  EXPECT_EQ(text_of(*offer, "x-special/gnome-copied-files"), "copy\n" + uri + "\n" + uri);

  auto none = make_offer(clipboard::FilesClip{{missing}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().outer(), conversion_text);
}

}  // namespace
