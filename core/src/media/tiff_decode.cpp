#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "media/decoders.hpp"

// Grey and RGB of 8 or 16 bits in contiguous strips of top-down rows, which nearly every program writes, are
// read a scanline at a time: memory stays at our buffer and one scanline even when the whole picture is one
// compressed strip. Every other layout libtiff reads (palettes, 1-, 2- and 4-bit grey, CCITT fax, CMYK,
// YCbCr with JPEG, CIE Lab, tiles, separate planes, other orientations) goes through its RGBA reader, which
// holds a strip or tile at a time. Grey and RGB samples take our own conversion either way: libtiff's cuts
// 16-bit samples before it divides out premultiplied alpha, and it premultiplies unassociated alpha.

// The reader's raster is 32-bit words that libtiff packs as R | G << 8 | B << 16 | A << 24.
static_assert(std::endian::native == std::endian::little, "the RGBA raster is read as bytes R, G, B, A");

namespace velmoranth_core::media::detail {

namespace {

constexpr std::uint64_t library_allocation_floor = 1 << 20;

struct TiffInput {
  Bytes bytes;
  std::uint64_t offset = 0;
  std::string first_error;
};

tsize_t read_input(thandle_t handle, tdata_t out, tsize_t count) {
  auto* input = static_cast<TiffInput*>(handle);
  if (count <= 0 || input->offset >= input->bytes.size()) return 0;
  const auto copied =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), input->bytes.size() - input->offset);
  std::memcpy(out, input->bytes.data() + input->offset, static_cast<std::size_t>(copied));
  input->offset += copied;
  return static_cast<tsize_t>(copied);
}

tsize_t refuse_write(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t seek_input(thandle_t handle, toff_t offset, int whence) {
  auto* input = static_cast<TiffInput*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = input->offset;
  if (whence == SEEK_END) base = input->bytes.size();
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  input->offset = base + offset;
  return input->offset;
}

int close_input(thandle_t) { return 0; }
toff_t input_size(thandle_t handle) { return static_cast<TiffInput*>(handle)->bytes.size(); }
int refuse_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void ignore_unmap(thandle_t, tdata_t, toff_t) {}

// Keeps the first error (later ones follow from it) and stops libtiff from printing to stderr.
int on_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments) {
  auto* input = static_cast<TiffInput*>(user_data);
  if (input->first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    input->first_error = text;
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

util::Error tiff_error(const TiffInput& input, const char* fallback) {
  return util::Error(util::ErrorKind::InvalidData, input.first_error.empty() ? fallback : input.first_error);
}

util::Error unsupported(std::string text) {
  return util::Error(util::ErrorKind::InvalidData, std::move(text));
}

struct TiffHandle {
  TIFF* tiff;
  ~TiffHandle() { TIFFClose(tiff); }
};

struct RgbaReader {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RgbaReader() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

// How grey or RGB pixels are stored: `samples` a pixel, colour first, then the alpha as the first extra.
struct SampleLayout {
  unsigned samples = 1;
  bool sixteen = false;  // 16-bit samples, swapped to host order by libtiff; else 8-bit
  bool grey = false;
  bool white_is_zero = false;
  bool alpha = false;
  bool premultiplied = false;
};

template <bool sixteen>
std::uint32_t sample_at(const std::uint8_t* samples, std::size_t index) {
  if constexpr (!sixteen) {
    return samples[index];
  } else {
    std::uint16_t value = 0;
    std::memcpy(&value, samples + 2 * index, 2);
    return value;
  }
}

template <bool sixteen>
std::uint8_t to_8_bits(std::uint32_t value) {
  if constexpr (sixteen) return static_cast<std::uint8_t>((value * 255u + 32895u) >> 16);
  return static_cast<std::uint8_t>(value);
}

// Premultiplied colour is divided at the precision it was stored in, before the cut to 8 bits.
template <bool sixteen, bool grey>
void convert_run(const std::uint8_t* samples, std::size_t count, const SampleLayout& layout,
                 std::uint8_t* out) {
  constexpr std::uint32_t full = sixteen ? 65535 : 255;
  constexpr unsigned colours = grey ? 1 : 3;
  for (std::size_t x = 0; x < count; ++x, out += 4) {
    const std::size_t first = x * layout.samples;
    std::uint32_t colour[3];
    for (unsigned c = 0; c < colours; ++c) colour[c] = sample_at<sixteen>(samples, first + c);
    if constexpr (grey) {
      if (layout.white_is_zero) colour[0] = full - colour[0];
      colour[1] = colour[2] = colour[0];
    }
    const std::uint32_t alpha = layout.alpha ? sample_at<sixteen>(samples, first + colours) : full;
    if (layout.premultiplied && alpha != full) {
      for (std::uint32_t& c : colour) {
        c = alpha == 0 ? 0
                       : static_cast<std::uint32_t>(
                             std::min<std::uint64_t>(full, (std::uint64_t{c} * full + alpha / 2) / alpha));
      }
    }
    for (unsigned c = 0; c < 3; ++c) out[c] = to_8_bits<sixteen>(colour[c]);
    out[3] = to_8_bits<sixteen>(alpha);
  }
}

void convert_pixels(const std::uint8_t* samples, std::size_t count, const SampleLayout& layout,
                    std::uint8_t* out) {
  if (layout.sixteen) {
    layout.grey ? convert_run<true, true>(samples, count, layout, out)
                : convert_run<true, false>(samples, count, layout, out);
  } else {
    layout.grey ? convert_run<false, true>(samples, count, layout, out)
                : convert_run<false, false>(samples, count, layout, out);
  }
}

bool is_grey(std::uint16_t photometric) {
  return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
}

// For grey or RGB of 8 or 16 bits; none otherwise. An unspecified extra sample counts as unassociated alpha.
std::optional<SampleLayout> sample_layout(std::uint16_t photometric, std::uint16_t bits,
                                          std::uint16_t samples, std::uint16_t extra_count,
                                          const std::uint16_t* extra_types) {
  if ((!is_grey(photometric) && photometric != PHOTOMETRIC_RGB) || (bits != 8 && bits != 16)) {
    return std::nullopt;
  }
  SampleLayout layout;
  layout.samples = samples;
  layout.sixteen = bits == 16;
  layout.grey = is_grey(photometric);
  layout.white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
  const unsigned colours = layout.grey ? 1 : 3;
  if (samples < colours) return std::nullopt;
  layout.alpha = samples > colours;
  layout.premultiplied =
      layout.alpha && extra_count > 0 && extra_types != nullptr && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
  return layout;
}

util::Result<RgbaImage> read_scanlines(TIFF* tiff, const TiffInput& input, std::uint32_t width,
                                       std::uint32_t height, const SampleLayout& layout,
                                       std::uint64_t limit) {
  const std::uint64_t needed = std::uint64_t{width} * layout.samples * (layout.sixteen ? 2 : 1);
  const auto line_size = static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize64(tiff), 0));
  if (line_size < needed) return tiff_error(input, "TIFF scanline is shorter than its pixels");
  VM_TRY(const std::size_t size, rgba_buffer_size(width, height, limit, line_size));
  std::vector<std::uint8_t> line;
  RgbaImage image{width, height, {}};
  if (!try_resize(line, static_cast<std::size_t>(line_size)) || !try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  for (std::uint32_t row = 0; row < height; ++row) {
    if (TIFFReadScanline(tiff, line.data(), row, 0) < 0)
      return tiff_error(input, "TIFF scanline could not be read");
    convert_pixels(line.data(), width, layout, image.pixels.data() + std::size_t{row} * width * 4);
  }
  return image;
}

SampleLayout reader_layout(TIFFRGBAImage* reader) {
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(reader->tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  return *sample_layout(reader->photometric, reader->bitspersample, reader->samplesperpixel, extra_count,
                        extra_types);
}

// Put routines in libtiff's conventions: `w` × `h` pixels to the raster at `raster`, whose rows follow at
// w + to_skew words (negative for a flipped picture); the samples' rows lie w + from_skew pixels apart.
void put_contiguous(TIFFRGBAImage* reader, std::uint32_t* raster, std::uint32_t, std::uint32_t,
                    std::uint32_t w, std::uint32_t h, std::int32_t from_skew, std::int32_t to_skew,
                    unsigned char* samples) {
  const SampleLayout layout = reader_layout(reader);
  const std::ptrdiff_t pixel_bytes = layout.samples * (layout.sixteen ? 2 : 1);
  for (; h > 0; --h) {
    convert_pixels(samples, w, layout, reinterpret_cast<std::uint8_t*>(raster));
    raster += static_cast<std::ptrdiff_t>(w) + to_skew;
    samples += (static_cast<std::ptrdiff_t>(w) + from_skew) * pixel_bytes;
  }
}

// Separate planes are gathered into contiguous pixels a piece at a time (no allocation in a C callback).
void put_separate(TIFFRGBAImage* reader, std::uint32_t* raster, std::uint32_t, std::uint32_t, std::uint32_t w,
                  std::uint32_t h, std::int32_t from_skew, std::int32_t to_skew, unsigned char* red,
                  unsigned char* green, unsigned char* blue, unsigned char* alpha) {
  SampleLayout layout = reader_layout(reader);
  // libtiff hands over an alpha plane only for an extra sample it takes as alpha; one it leaves out (an
  // unspecified one beside grey, say) is not read.
  if (alpha == nullptr) layout.alpha = false;
  const unsigned char* planes[4] = {red, green, blue, alpha};
  layout.samples = layout.grey ? (layout.alpha ? 2 : 1) : (layout.alpha ? 4 : 3);
  if (layout.grey) planes[1] = alpha;
  const std::size_t sample_bytes = layout.sixteen ? 2 : 1;
  constexpr std::size_t piece = 256;
  std::uint8_t gathered[piece * 4 * 2];
  std::size_t offset = 0;
  for (; h > 0; --h) {
    auto* out = reinterpret_cast<std::uint8_t*>(raster);
    for (std::uint32_t done = 0; done < w;) {
      const std::size_t count = std::min<std::size_t>(piece, w - done);
      for (std::size_t x = 0; x < count; ++x) {
        for (unsigned p = 0; p < layout.samples; ++p) {
          std::memcpy(gathered + (x * layout.samples + p) * sample_bytes,
                      planes[p] + (offset + done + x) * sample_bytes, sample_bytes);
        }
      }
      convert_pixels(gathered, count, layout, out + std::size_t{done} * 4);
      done += static_cast<std::uint32_t>(count);
    }
    raster += static_cast<std::ptrdiff_t>(w) + to_skew;
    offset += static_cast<std::size_t>(static_cast<std::ptrdiff_t>(w) + from_skew);
  }
}

util::Result<RgbaImage> read_with_rgba_reader(TIFF* tiff, const TiffInput& input, std::uint32_t width,
                                              std::uint32_t height, std::uint64_t limit) {
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message) == 0) return unsupported(message);
  RgbaReader reader;
  reader.begun = TIFFRGBAImageBegin(&reader.image, tiff, 1, message) != 0;
  if (!reader.begun) return tiff_error(input, message);
  reader.image.req_orientation = ORIENTATION_TOPLEFT;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  if (sample_layout(reader.image.photometric, reader.image.bitspersample, reader.image.samplesperpixel,
                    extra_count, extra_types)) {
    if (reader.image.isContig) {
      reader.image.put.contig = put_contiguous;
    } else {
      reader.image.put.separate = put_separate;
    }
  }
  // The reader holds one strip or tile, of every plane (at most four) when they are separate.
  const std::int64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  const std::uint64_t held =
      static_cast<std::uint64_t>(std::max<std::int64_t>(unit, 0)) * (reader.image.isContig ? 1 : 4);
  VM_TRY(const std::size_t size, rgba_buffer_size(width, height, limit, held));
  RgbaImage image{width, height, {}};
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  if (TIFFRGBAImageGet(&reader.image, reinterpret_cast<std::uint32_t*>(image.pixels.data()), width, height) ==
      0) {
    return tiff_error(input, "TIFF pixels could not be read");
  }
  return image;
}

}  // namespace

util::Result<RgbaImage> decode_tiff(Bytes bytes, std::uint64_t limit) {
  TiffInput input;
  input.bytes = bytes;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return util::Error(util::ErrorKind::Other, "libtiff could not start");
  // libtiff's own single allocations (directory tables, strip buffers) get the same bound, though never less
  // than its bookkeeping of an ordinary file needs, however small the picture.
  const std::uint64_t library_limit = std::max<std::uint64_t>(limit, library_allocation_floor);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                   library_limit, std::numeric_limits<tmsize_t>::max())));
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &input);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &input);
  TIFF* opened = TIFFClientOpenExt("image", "rm", &input, read_input, refuse_write, seek_input, close_input,
                                   input_size, refuse_map, ignore_unmap, options);
  TIFFOpenOptionsFree(options);
  if (opened == nullptr) return tiff_error(input, "invalid TIFF data");
  TiffHandle handle{opened};
  TIFF* tiff = handle.tiff;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1)
    return tiff_error(input, "TIFF lacks its size");
  if (width == 0 || height == 0) return unsupported("TIFF has no pixels");

  std::uint16_t photometric = 0;
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  const bool has_photometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  // libtiff's RGBA reader would take signed or floating-point samples for unsigned ones.
  if (sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID)
    return unsupported("TIFF samples other than unsigned integers are not supported");
  const auto layout =
      has_photometric ? sample_layout(photometric, bits, samples, extra_count, extra_types) : std::nullopt;
  if (layout && (planar == PLANARCONFIG_CONTIG || samples == 1) && TIFFIsTiled(tiff) == 0 &&
      orientation == ORIENTATION_TOPLEFT) {
    return read_scanlines(tiff, input, width, height, *layout, limit);
  }
  return read_with_rgba_reader(tiff, input, width, height, limit);
}

}  // namespace velmoranth_core::media::detail
