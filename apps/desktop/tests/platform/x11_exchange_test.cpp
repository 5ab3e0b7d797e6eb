/*
 * Checks that clipboard contents pass correctly between the backend and xclip, in both directions.
 * The first test writes clips through backend_ and compares what xclip pastes for a list of
 * targets; the second lets xclip offer bytes under one target and compares what read_now() makes
 * of them. The last sends a PNG of over 20 MiB each way, with two pastes at the same time. The
 * table cases share one fixture, so each copy has to replace the one before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include "media/image_decode.hpp"
#include "media/image_fixtures.hpp"
#include "media/png_encode.hpp"
#include "platform/file_uris.hpp"
#include "support/scratch_folder.hpp"
#include "support/x11_clipboard_fixture.hpp"

using namespace velmoranth_desktop_lib::platform;
using namespace velmoranth_core;
using clipboard::CapturedClip;
using velmoranth_test::bytes_of;
using velmoranth_test::X11ClipboardTest;

namespace {

using Exchange = X11ClipboardTest;

// A missing reply becomes a marker text, so a refused target fits in the same table as pasted text
// and differs from an empty paste.
std::string as_text(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<refused>");
}

// A PNG of about `size` bytes: noise does not compress.
Bytes noise_png(std::size_t size) {
  // Four bytes a pixel, rounded up to a full side: for 20 MiB, 20971520 / 4 = 5242880 pixels,
  // whose root is cut to 2289, plus 1 gives 2290, so 20976400 raw bytes.
  const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(size) / 4)) + 1;
  media::RgbaImage image{side, side, Bytes(std::size_t{side} * side * 4)};
  // The fixed seed gives the same picture on each run.
  std::minstd_rand random(42);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return *media::encode_png(image);
}

TEST_F(Exchange, OurWritesArePastedByOtherPrograms) {
  velmoranth_test::ScratchFolder folder;
  // The canonical path holds no symbolic links, and the space in the name has to be escaped in the
  // URI.
  const auto file = std::filesystem::canonical(folder.path()) / "a b.txt";
  std::ofstream(file) << "x";
  const media::RgbaImage picture = media_fixtures::pattern(5, 3);

  struct Case {
    CapturedClip clip;
    std::vector<std::pair<std::string, std::string>> pasted;  // target, what xclip prints
  };
  // The é is C3 A9 in UTF-8 but the single byte E9 in Latin-1, which STRING carries. Hangul has no
  // Latin-1 form, so STRING is refused there.
  const std::vector<Case> cases = {
      {clipboard::TextClip{"caf\xC3\xA9"},
       {{"UTF8_STRING", "caf\xC3\xA9"},
        {"text/plain;charset=utf-8", "caf\xC3\xA9"},
        {"STRING", "caf\xE9"},
        {"image/png", "<refused>"},
        {"TARGETS", "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\n"}}},
      {clipboard::TextClip{"\xED\x95\x9C\xEA\xB8\x80"},
       {{"UTF8_STRING", "\xED\x95\x9C\xEA\xB8\x80"}, {"STRING", "<refused>"}}},
      {clipboard::RichClip{"Hello", "<b>Hello</b>", "{\\rtf1 Hello}"},
       {{"text/html", "<b>Hello</b>"}, {"UTF8_STRING", "Hello"}, {"text/rtf", "<refused>"}}},
      {clipboard::ImageClip{picture},
       {{"image/png", as_text(*media::encode_png(picture))}, {"UTF8_STRING", "<refused>"}}},
      {clipboard::FilesClip{{file}},
       {{"text/uri-list", file_uri(file) + "\r\n"},
        {"x-special/gnome-copied-files", "copy\n" + file_uri(file)}}},
  };
  for (const auto& c : cases) {
    // Without a successful write the pastes below would be compared with an earlier clip.
    ASSERT_TRUE(backend_->write(c.clip));
    for (const auto& [target, expected] : c.pasted) {
      EXPECT_EQ(as_text(session_.paste_with_xclip(target)), expected) << target;
    }
  }
}

TEST_F(Exchange, OtherProgramsCopiesAreRead) {
  velmoranth_test::ScratchFolder folder;
  const auto file = std::filesystem::canonical(folder.path()) / "r\xC3\xA9port.txt";
  std::ofstream(file) << "x";
  const media::RgbaImage picture = media_fixtures::pattern(5, 3);
  const Bytes png = media_fixtures::png_file(picture);
  const Bytes bmp = media_fixtures::bmp_file(picture);

  struct Case {
    std::string target;
    Bytes copied;
    std::optional<CapturedClip> expected;
  };
  // FF and the cut-off C3 each become one U+FFFD (EF BF BD). The "#" line of a URI list is
  // skipped, and "cut" gives the same clip as a copy. PNG bytes are kept encoded, while a BMP is
  // kept as decoded pixels.
  const std::vector<Case> cases = {
      {"UTF8_STRING", bytes_of("hello \xED\x95\x9C"), clipboard::TextClip{"hello \xED\x95\x9C"}},
      {"UTF8_STRING", bytes_of("bad \xFF\xC3"), clipboard::TextClip{"bad \xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"STRING", bytes_of("caf\xE9"), clipboard::TextClip{"caf\xC3\xA9"}},
      {"text/uri-list", bytes_of("# from a file manager\r\n" + file_uri(file) + "\r\n"),
       clipboard::FilesClip{{file}}},
      {"x-special/gnome-copied-files", bytes_of("cut\n" + file_uri(file)), clipboard::FilesClip{{file}}},
      {"image/png", png, clipboard::ImageClip{media::EncodedImage{"image/png", png}}},
      {"image/bmp", bmp, clipboard::ImageClip{*media::decode_image(bmp)}},
      // Html is only the rich form of a text; alone it is nothing we keep.
      {"text/html", bytes_of("<b>x</b>"), std::nullopt},
  };
  for (const auto& c : cases) {
    session_.copy_with_xclip(c.target, c.copied);
    EXPECT_EQ(read_now(), c.expected) << c.target;
  }
}

TEST_F(Exchange, LargeImagesTravelInIncrementsBothWays) {
  const Bytes png = noise_png(20u * 1024 * 1024);
  // Fails early if the encoder ever shrinks the noise below the size this test is about.
  ASSERT_GT(png.size(), 20u * 1024 * 1024);

  session_.copy_with_xclip("image/png", png);
  EXPECT_EQ(read_now(), CapturedClip(clipboard::ImageClip{media::EncodedImage{"image/png", png}}));

  ASSERT_TRUE(backend_->write(clipboard::ImageClip{media::EncodedImage{"image/png", png}}));
  // Two programs paste at once: two transfers run side by side.
  std::optional<Bytes> first;
  // Only this thread writes `first`, and it is read after the join, so no lock is needed.
  std::thread other([&] { first = session_.paste_with_xclip("image/png"); });
  const std::optional<Bytes> second = session_.paste_with_xclip("image/png");
  other.join();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first == png);
  EXPECT_TRUE(*second == png);
}

}  // namespace
