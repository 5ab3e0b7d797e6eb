/*
 * Decodes the first image of a GIF held in memory into an RGBA buffer the size of the logical
 * screen. giflib pulls its bytes through read_input, which moves the offset in GifInput forward,
 * so the calls must follow the stream: open, records up to the first image descriptor, then one
 * line after another. The buffer size is worked out against the limit before the records are read,
 * but the memory is taken only once the frame has a colour table and a size. Pixels that the frame
 * does not cover or marks transparent keep their zero bytes.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/decoders.hpp"

namespace velmoranth_core::media::detail {

namespace {

struct GifInput {
  Bytes bytes;
  std::size_t offset = 0;
};

// giflib treats a count below the one it asked for as a failed read, so truncated data ends in an
// error. The offset never passes the size, which keeps the subtraction from wrapping.
int read_input(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const auto copied =
      std::min<std::size_t>(static_cast<std::size_t>(count), input->bytes.size() - input->offset);
  std::memcpy(out, input->bytes.data() + input->offset, copied);
  input->offset += copied;
  return static_cast<int>(copied);
}

util::Error gif_error(int code) {
  const char* text = GifErrorString(code);
  // GifErrorString gives null for a code it does not know.
  return util::Error(util::ErrorKind::InvalidData, text != nullptr ? text : "invalid GIF data");
}

// Closes the decoder on every way out of decode_gif, error returns included. The close code is
// dropped because the result is settled by then.
struct GifHandle {
  GifFileType* gif;
  ~GifHandle() {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Skips the extensions in front of the first image, keeping the transparent index of the last graphic
// control block; stops on the first image descriptor.
util::Result<int> read_to_first_image(GifFileType* gif) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return util::Error(util::ErrorKind::InvalidData, "GIF holds no image");
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);
      return transparent;
    }
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_error(gif->Error);
    // block[0] is the length of the sub-block and its data starts at block + 1. A control block
    // without a transparent colour sets the index back to NO_TRANSPARENT_COLOR, so an earlier
    // block's index does not linger.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    // The rest of the extension has to be read up to its end, where giflib sets block to null;
    // otherwise the next record type would be taken from the middle of it.
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_error(gif->Error);
    }
  }
}

}  // namespace

// Only the first frame is decoded (decoding every frame would cost the whole animation), composed on the
// logical screen, which starts transparent.
util::Result<RgbaImage> decode_gif(Bytes bytes, std::uint64_t limit) {
  GifInput input;
  input.bytes = bytes;
  int code = 0;
  GifFileType* gif = DGifOpen(&input, read_input, &code);
  if (gif == nullptr) return gif_error(code);
  GifHandle handle{gif};
  if (gif->SWidth <= 0 || gif->SHeight <= 0)
    return util::Error(util::ErrorKind::InvalidData, "GIF screen has no pixels");
  const auto screen_width = static_cast<std::uint32_t>(gif->SWidth);
  const auto screen_height = static_cast<std::uint32_t>(gif->SHeight);
  VM_TRY(const std::size_t size, rgba_buffer_size(screen_width, screen_height, limit));
  VM_TRY(const int transparent, read_to_first_image(gif));

  const GifImageDesc& frame = gif->Image;
  // The frame's own colour table goes before the one of the screen.
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr) return util::Error(util::ErrorKind::InvalidData, "GIF image has no colour table");
  if (frame.Width <= 0 || frame.Height <= 0)
    return util::Error(util::ErrorKind::InvalidData, "GIF image has no pixels");

  RgbaImage image{screen_width, screen_height, {}};
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  // As wide as the frame, not the screen, since giflib delivers whole rows even where they stick
  // out.
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every
  // 2nd from 1.
  constexpr int pass_start[] = {0, 4, 2, 1};
  constexpr int pass_step[] = {8, 8, 4, 2};
  // An interlaced frame of 10 rows arrives as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; in one of three rows
  // the second pass is empty.
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? pass_start[pass] : 0;
    const int step = frame.Interlace ? pass_step[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      // Read before the row is tested against the screen: skipping the read for a row outside it
      // would shift every later row. A failure here drops the rows already drawn.
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
      const long long y = static_cast<long long>(frame.Top) + row;
      if (y < 0 || y >= gif->SHeight) continue;
      for (int x = 0; x < frame.Width; ++x) {
        const long long screen_x = static_cast<long long>(frame.Left) + x;
        const int index = line[static_cast<std::size_t>(x)];
        if (screen_x < 0 || screen_x >= gif->SWidth || index == transparent) continue;
        // An index beyond the table becomes opaque black: 200 in a table of 128 colours gives 0,
        // 0, 0, 255.
        const GifColorType colour =
            index < colours->ColorCount ? colours->Colors[index] : GifColorType{0, 0, 0};
        // On a screen 10 wide, column 3 of row 2 starts at byte (2 * 10 + 3) * 4 = 92.
        const auto at = static_cast<std::size_t>((y * gif->SWidth + screen_x) * 4);
        image.pixels[at] = colour.Red;
        image.pixels[at + 1] = colour.Green;
        image.pixels[at + 2] = colour.Blue;
        image.pixels[at + 3] = 255;
      }
    }
  }
  return image;
}

}  // namespace velmoranth_core::media::detail
