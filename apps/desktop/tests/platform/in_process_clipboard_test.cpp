/*
 * Exercises the clipboard that lives only in this process, through the same write, read and
 * counter calls a display-backed one has. Writes come back in the form another program would have
 * been offered, so rtf is lost and raw pixels return as a PNG file. The counter moves by one for a
 * write that succeeds and stays put for one that fails.
 */
#include <gtest/gtest.h>

#include "media/image_fixtures.hpp"
#include "media/png_encode.hpp"
#include "platform/in_process_clipboard.hpp"

using namespace velmoranth_desktop_lib::platform;
using namespace velmoranth_core;

namespace {

TEST(InProcessClipboard, WritesReadBackAsOnTheDisplay) {
  InProcessClipboard board(7);
  EXPECT_EQ(board.sequence_number(), 7u);
  auto empty = board.read();
  ASSERT_TRUE(empty);
  // The outer result reports success, the inner optional is empty: an empty clipboard is not an
  // error.
  EXPECT_EQ(*empty, std::nullopt);

  ASSERT_TRUE(board.write(clipboard::RichClip{"Hello", "<b>Hello</b>", "{\\rtf1 Hello}"}));
  EXPECT_EQ(board.sequence_number(), 8u);
  // The rtf is not offered, so it does not come back, just as from the X11 clipboard.
  EXPECT_EQ(*board.read(),
            clipboard::CapturedClip(clipboard::RichClip{"Hello", "<b>Hello</b>", std::nullopt}));

  const media::RgbaImage picture = media_fixtures::pattern(4, 3);
  ASSERT_TRUE(board.write(clipboard::ImageClip{picture}));
  EXPECT_EQ(board.sequence_number(), 9u);
  EXPECT_EQ(*board.read(), clipboard::CapturedClip(clipboard::ImageClip{
                               media::EncodedImage{"image/png", *media::encode_png(picture)}}));
  EXPECT_FALSE(board.is_excluded());
  EXPECT_FALSE(board.skip_apple_peers());
}

TEST(InProcessClipboard, FailedWriteChangesNothing) {
  InProcessClipboard board;
  ASSERT_TRUE(board.write(clipboard::TextClip{"kept"}));
  // Taken after the good write, so that both failures are measured against it.
  const auto counter = board.sequence_number();
  EXPECT_FALSE(board.write(clipboard::FilesClip{{"/nonexistent/velmoranth/file"}}));
  // An image without pixels cannot be offered, just as a list whose only file is missing cannot.
  EXPECT_FALSE(board.write(clipboard::ImageClip{media::RgbaImage{0, 0, {}}}));
  EXPECT_EQ(board.sequence_number(), counter);
  EXPECT_EQ(*board.read(), clipboard::CapturedClip(clipboard::TextClip{"kept"}));
}

}  // namespace
