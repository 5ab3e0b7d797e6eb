/*
 * Builds small image files in memory for tests, in PNG, JPEG, GIF, BMP, WebP and TIFF form, and
 * reads PNG back into pixels. Simple pictures travel as rows of four-byte RGBA pixels, top row
 * first, while the layout structures carry raw samples for forms that RGBA cannot express. Most
 * encoders append to or copy into a byte vector and then release the library's own buffer. TIFF
 * instead goes through a short-lived file in a freshly emptied folder. PNG files can also be split
 * into chunks, changed and joined again with new checksums.
 */
#include "image_fixtures.hpp"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace media_fixtures {

// Red rises from left to right and green from top to bottom, so flips, rotations and shifts change
// the picture. Every pixel is opaque, and the off-centre block adds sharp edges.
RgbaImage pattern(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      // All four bounds are exclusive. At 12 by 20 the block is column 5 and rows 6 to 11. Blue
      // carries on through the block unchanged.
      const bool block = x > width / 3 && x < width / 2 && y > height / 4 && y < height * 3 / 5;
      p[0] = block ? 250 : static_cast<std::uint8_t>(255 * x / std::max<std::uint32_t>(width, 1));
      p[1] = block ? 240 : static_cast<std::uint8_t>(255 * y / std::max<std::uint32_t>(height, 1));
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 3) % 200);
      p[3] = 255;
    }
  }
  return image;
}

RgbaImage uniform(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  std::uint8_t a) {
  RgbaImage image{width, height, Bytes(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
  return image;
}

namespace {

// libpng calls this for each run of output; the io pointer is the vector handed to
// png_set_write_fn.
void append_png_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Needed although it does nothing: given a null flush function, libpng may use its default one,
// which treats the io pointer as a FILE.
void no_flush(png_structp) {}

}  // namespace

// Writes the samples as the layout gives them, without conversion, so rows must already be packed
// for the colour type and bit depth. Sixteen-bit samples are expected high byte first, as PNG
// stores them.
Bytes png_file(const PngLayout& layout) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_png_bytes, no_flush);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // The palette is flat red, green, blue triples. An incomplete triple at the end is ignored:
  // seven bytes give two colours.
  for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
    palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  Bytes transparency = layout.transparency;
  if (!transparency.empty()) {
    // With a palette, each byte is the alpha of the entry at the same index. Otherwise the first
    // two bytes form one grey level, high byte first, so 0x01 0x02 becomes 258; at least two bytes
    // are then required.
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, transparency.data(), static_cast<int>(transparency.size()), nullptr);
    } else {
      png_color_16 colour{};
      colour.gray = static_cast<png_uint_16>((transparency[0] << 8) | transparency[1]);
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  std::vector<png_text> texts;
  for (const std::string& text : layout.texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_zTXt;
    chunk.key = const_cast<char*>("Comment");
    // Only the pointer is kept here, which is enough because the layout outlives the call. The
    // casts are there because png_text has non-const members.
    chunk.text = const_cast<char*>(text.c_str());
    chunk.text_length = text.size();
    texts.push_back(chunk);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  // Zero leaves the choice of row filters to libpng.
  if (layout.filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
  // Writes the header chunks from what has been set so far, so the palette, transparency and texts
  // must be in place before this call.
  png_write_info(png, info);
  // Taken from the data's size so that packed depths need no special case: four rows of ten
  // one-bit pixels are 8 bytes, 2 per row. The height must not be zero, and each row must have the
  // same length.
  const std::size_t row_bytes = layout.rows.size() / layout.height;
  std::vector<png_bytep> rows(layout.height);
  for (std::uint32_t y = 0; y < layout.height; ++y)
    rows[y] = const_cast<png_bytep>(layout.rows.data()) + y * row_bytes;
  // Takes full rows for interlaced files too, since libpng makes the Adam7 passes itself.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes png_file(const RgbaImage& image) {
  return png_file(PngLayout{image.width, image.height, PNG_COLOR_TYPE_RGBA, 8, false, image.pixels, {}, {}});
}

namespace {

std::uint32_t read_be32(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

void append_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

// Returns type and data in file order and drops the stored checksums, which png_from_chunks
// computes anew. The file must be complete, because each length is used as it stands.
std::vector<PngChunk> png_chunks(const Bytes& file) {
  std::vector<PngChunk> chunks;
  // Skips the eight-byte signature. Twelve bytes is the smallest chunk: length, type and checksum
  // of four bytes each, with no data, as in IEND.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = read_be32(file, at);
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
    chunks.push_back({std::string(begin + 4, begin + 8), Bytes(begin + 8, begin + 8 + length)});
    at += 12 + std::size_t{length};
  }
  return chunks;
}

Bytes png_from_chunks(const std::vector<PngChunk>& chunks) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& chunk : chunks) {
    append_be32(out, static_cast<std::uint32_t>(chunk.data.size()));
    // Kept as an index because the inserts below may move the vector's storage. The checksum
    // covers type and data but not the length field.
    const std::size_t type_at = out.size();
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    const std::size_t covered = chunk.type.size() + chunk.data.size();
    append_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + type_at, static_cast<uInt>(covered))));
  }
  return out;
}

// Samples are interleaved with no padding between rows, one, three or four to a pixel depending on
// the colour space.
Bytes jpeg_file(std::uint32_t width, std::uint32_t height, int colour_space, const Bytes& samples,
                int quality, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates and grows its own, and the final address and size are
  // valid only after jpeg_finish_compress. Destroying the compressor does not release that buffer,
  // hence the separate free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.in_color_space = static_cast<J_COLOR_SPACE>(colour_space);
  info.input_components = colour_space == JCS_GRAYSCALE ? 1 : colour_space == JCS_CMYK ? 4 : 3;
  // Picks its defaults from in_color_space, so that must be set first. Quality and progression
  // adjust those defaults and have to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(info.input_components);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Drops the alpha byte of each pixel without blending, so a transparent pixel keeps its stored
// colour.
Bytes jpeg_file(const RgbaImage& image, int quality, bool progressive) {
  Bytes rgb;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               image.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return jpeg_file(image.width, image.height, JCS_RGB, rgb, quality, progressive);
}

namespace {

int append_gif_bytes(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  // giflib takes any count other than the requested size as a write error.
  return size;
}

void check_gif(int status) {
  if (status != GIF_OK) throw std::runtime_error("gif fixture");
}

}  // namespace

// All frames share one global palette of flat triples. giflib makes a colour map only for a power
// of two from 2 to 256 entries, so the palette must have such a size.
Bytes gif_file(int screen_width, int screen_height, const std::vector<std::uint8_t>& palette,
               const std::vector<GifFrame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append_gif_bytes, &error);
  const int colour_count = static_cast<int>(palette.size() / 3);
  // Finds the bits needed to index the palette, at least one: 16 colours give 4.
  int resolution = 1;
  while ((1 << resolution) < colour_count) ++resolution;
  ColorMapObject* colours = GifMakeMapObject(colour_count, nullptr);
  for (int i = 0; i < colour_count; ++i) {
    colours->Colors[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  }
  // Selects GIF89a, the version that has graphics control extensions. It must come before the
  // screen descriptor, which writes the header.
  EGifSetGifVersion(gif, true);
  check_gif(EGifPutScreenDesc(gif, screen_width, screen_height, resolution, 0, colours));
  for (const GifFrame& frame : frames) {
    // The control block applies to the image that follows it, so it is written before the image
    // descriptor. Frames without a transparent index get none.
    if (frame.transparent) {
      GraphicsControlBlock control{};
      control.TransparentColor = *frame.transparent;
      GifByteType block[4];
      const auto length = EGifGCBToExtension(&control, block);
      check_gif(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block));
    }
    check_gif(
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr));
    // giflib writes lines in the order it receives them, so an interlaced frame must be sent
    // already reordered. For ten rows that is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    std::vector<int> order;
    if (frame.interlaced) {
      for (int pass = 0; pass < 4; ++pass) {
        const int start[] = {0, 4, 2, 1};
        const int step[] = {8, 8, 4, 2};
        for (int y = start[pass]; y < frame.height; y += step[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (const int y : order) {
      auto* line =
          const_cast<GifPixelType*>(frame.indices.data() + static_cast<std::size_t>(y * frame.width));
      check_gif(EGifPutLine(gif, line, frame.width));
    }
  }
  // Writes the trailer and frees the gif handle. The screen descriptor took a copy of the colour
  // map, so ours is freed separately.
  check_gif(EGifCloseFile(gif, &error));
  GifFreeMapObject(colours);
  return out;
}

namespace {

void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Writes an uncompressed 24-bit file with a 14-byte file header and a 40-byte info header, so the
// pixels start at offset 54. Alpha is lost.
Bytes bmp_file(const RgbaImage& image) {
  // Rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
  const std::uint32_t stride = (image.width * 3 + 3) / 4 * 4;
  const std::uint32_t pixel_bytes = stride * image.height;
  Bytes out = {'B', 'M'};
  put_le(out, 54 + pixel_bytes, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, image.width, 4);
  put_le(out, image.height, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, pixel_bytes, 4);
  for (int i = 0; i < 4; ++i) put_le(out, 0, 4);
  // A positive height in the header means the bottom row comes first. Testing before decrementing
  // lets the unsigned counter reach row 0 and stop without wrapping inside the body.
  for (std::uint32_t row = image.height; row-- > 0;) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixels.data() + (std::size_t{row} * image.width + x) * 4;
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    out.resize(out.size() + (stride - image.width * 3), 0);
  }
  return out;
}

// Visible pixels survive exactly, but with the library's default settings the colour under fully
// transparent pixels may change.
Bytes webp_lossless_file(const RgbaImage& image) {
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(image.pixels.data(), static_cast<int>(image.width),
                             static_cast<int>(image.height), static_cast<int>(image.width * 4), &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// Encodes at quality 90, so decoded pixels are close to the input but not equal to it.
Bytes webp_lossy_file(const RgbaImage& image) {
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeRGBA(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                     static_cast<int>(image.width * 4), 90, &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// Places separately encoded frames on a canvas that may be larger than any of them. Frames are
// blended over what is already there and left in place. The format holds even offsets only, and
// libwebp rounds odd ones down, so 5 becomes 4.
Bytes animated_webp_file(int canvas_width, int canvas_height, const std::vector<PlacedFrame>& frames) {
  WebPMux* mux = WebPMuxNew();
  std::vector<Bytes> bitstreams;
  for (const PlacedFrame& frame : frames) bitstreams.push_back(webp_lossless_file(frame.image));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    WebPMuxFrameInfo info{};
    info.bitstream = {bitstreams[i].data(), bitstreams[i].size()};
    info.x_offset = frames[i].x;
    info.y_offset = frames[i].y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    // The final 1 makes the mux copy the bitstream rather than refer to it.
    if (WebPMuxPushFrame(mux, &info, 1) != WEBP_MUX_OK) throw std::runtime_error("webp frame fixture");
  }
  WebPMuxAnimParams params{0xFF00FF00, 0};  // a green background colour, which decoders leave unpainted
  WebPMuxSetAnimationParams(mux, &params);
  WebPMuxSetCanvasSize(mux, canvas_width, canvas_height);
  WebPData data;
  WebPDataInit(&data);
  if (WebPMuxAssemble(mux, &data) != WEBP_MUX_OK) throw std::runtime_error("webp animation fixture");
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPMuxDelete(mux);
  return out;
}

// Takes full-size frames, 100 ms each. The list must not be empty, and every frame must have the
// size of the first, which sets the canvas and the row stride.
Bytes animated_webp_file(const std::vector<RgbaImage>& frames) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  const int width = static_cast<int>(frames.front().width);
  const int height = static_cast<int>(frames.front().height);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (const RgbaImage& frame : frames) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Must be set before the import, which would otherwise convert the pixels to YUV and lose
    // exact colours despite the lossless setting.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPPictureImportRGBA(&picture, frame.pixels.data(), width * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // Each timestamp is a frame's start, so this closing call with no picture gives the last frame
  // its length. Three frames start at 0, 100 and 200 and end at 300.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

namespace {

void write_tiff_strips(TIFF* tiff, const TiffLayout& layout) {
  const std::size_t row_bytes = layout.data.size() / layout.height;
  // libtiff takes a non-const buffer, and some of its encoders change it in place, so each row is
  // copied and the layout stays untouched.
  Bytes row(row_bytes);
  if (!layout.separate_planes) {
    for (std::uint32_t y = 0; y < layout.height; ++y) {
      std::memcpy(row.data(), layout.data.data() + y * row_bytes, row_bytes);
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    return;
  }
  const std::size_t sample_bytes = static_cast<std::size_t>(layout.bits) / 8;
  const auto samples = static_cast<std::size_t>(layout.samples);
  Bytes plane_row(std::size_t{layout.width} * sample_bytes);
  // Picks one sample out of every interleaved pixel and writes a whole plane before the next. With
  // three 16-bit samples, plane 1 of pixel 2 is at byte (2 * 3 + 1) * 2 = 14 of its row. This
  // needs samples of whole bytes.
  for (std::size_t plane = 0; plane < samples; ++plane) {
    for (std::uint32_t y = 0; y < layout.height; ++y) {
      for (std::uint32_t x = 0; x < layout.width; ++x) {
        std::memcpy(plane_row.data() + x * sample_bytes,
                    layout.data.data() + y * row_bytes + (x * samples + plane) * sample_bytes, sample_bytes);
      }
      TIFFWriteScanline(tiff, plane_row.data(), y, static_cast<std::uint16_t>(plane));
    }
  }
}

// Tiles past the picture's edge are padded with zeros.
void write_tiff_tiles(TIFF* tiff, const TiffLayout& layout) {
  const std::size_t pixel_bytes = static_cast<std::size_t>(layout.bits) / 8 * layout.samples;
  const std::size_t row_bytes = std::size_t{layout.width} * pixel_bytes;
  const std::uint32_t side = layout.tile_side;
  Bytes tile(std::size_t{side} * side * pixel_bytes);
  for (std::uint32_t top = 0; top < layout.height; top += side) {
    for (std::uint32_t left = 0; left < layout.width; left += side) {
      // The buffer is reused, so without this an edge tile would keep pixels from the tile before
      // it.
      std::fill(tile.begin(), tile.end(), 0);
      for (std::uint32_t y = top; y < std::min(top + side, layout.height); ++y) {
        // Clips the last tile column: a width of 100 with tiles of 64 leaves 36 columns at left =
        // 64. Rows inside the tile still advance by the full side.
        const std::uint32_t columns = std::min(side, layout.width - left);
        std::memcpy(tile.data() + (y - top) * side * pixel_bytes,
                    layout.data.data() + y * row_bytes + left * pixel_bytes, columns * pixel_bytes);
      }
      TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
    }
  }
}

}  // namespace

Bytes tiff_file(const TiffLayout& layout) {
  // Test cases run as parallel processes, so the folder carries the process id.
  static std::atomic<int> counter{0};
  // The counter separates calls within one process, which matters because fresh_folder deletes
  // whatever already has the name.
  const auto path =
      fresh_folder("tiff-fixture-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)) /
      "image.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.jpeg_from_rgb ? PHOTOMETRIC_YCBCR : layout.photometric);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sample_format);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.jpeg_from_rgb ? COMPRESSION_JPEG : layout.compression);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
  // This setting belongs to the JPEG codec, so it can be made only after the compression tag. It
  // lets libtiff accept RGB rows and convert them to the YCbCr declared above.
  if (layout.jpeg_from_rgb) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (layout.tile_side != 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile_side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile_side);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip);
  }
  if (layout.extra_sample) {
    const std::uint16_t type = static_cast<std::uint16_t>(*layout.extra_sample);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &type);
  }
  if (!layout.colour_map.empty()) {
    const std::size_t entries = layout.colour_map.size() / 3;
    std::vector<std::uint16_t> map = layout.colour_map;
    // The map is stored as all reds, then all greens, then all blues. With 768 values, each part
    // has 256 and blue starts at 512. libtiff reads two to the power of the bit depth from each
    // part, so the map must be that long.
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
  }
  if (layout.tile_side != 0) {
    write_tiff_tiles(tiff, layout);
  } else {
    write_tiff_strips(tiff, layout);
  }
  // Closing flushes the remaining data and writes the directory, so the file can be read back only
  // after this.
  TIFFClose(tiff);
  Bytes file = read_file(path);
  std::filesystem::remove_all(path.parent_path());
  return file;
}

// Returns an empty folder, deleting earlier contents of the same name. Callers that may run at the
// same time therefore need different names.
std::filesystem::path fresh_folder(const std::string& name) {
  const char* root = std::getenv("VELMORANTH_TEST_TMP");
  const std::filesystem::path base =
      root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
  const auto folder = base / "media" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// A file that cannot be opened gives an empty result rather than an error.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes to packed eight-bit RGBA whatever the file's own colour type, and returns nothing if
// either the header or the pixels cannot be read.
std::optional<RgbaImage> read_png_with_libpng(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  // Has to be chosen between the two read steps, because PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
  return out;
}

}  // namespace media_fixtures
