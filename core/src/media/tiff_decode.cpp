#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/decoders.hpp"

// Scanlines are read and converted here rather than through libtiff's RGBA reader, which premultiplies
// unassociated alpha and hands rows out bottom-up.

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

std::uint8_t scale_16(std::uint16_t value) {
  return static_cast<std::uint8_t>((value * 255u + 32895u) >> 16);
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
  std::uint16_t photometric = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    return tiff_error(input, "TIFF lacks its size or colour model");
  }
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);

  if (sample_format != SAMPLEFORMAT_UINT)
    return unsupported("TIFF samples other than unsigned integers are not supported");
  if (bits != 8 && bits != 16)
    return unsupported("TIFF of " + std::to_string(bits) + " bits a sample is not supported");
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (!grey && photometric != PHOTOMETRIC_RGB) {
    return unsupported("TIFF colour model " + std::to_string(photometric) + " is not supported");
  }
  const unsigned colour_samples = grey ? 1 : 3;
  if (samples < colour_samples) return unsupported("TIFF has too few samples a pixel");
  if (samples > 1 && planar != PLANARCONFIG_CONTIG)
    return unsupported("TIFF with separate planes is not supported");
  if (width == 0 || height == 0) return unsupported("TIFF has no pixels");
  VM_TRY(const std::size_t size, rgba_buffer_size(width, height, limit));
  const bool alpha = samples > colour_samples;
  const bool premultiplied =
      alpha && extra_count > 0 && extra_types != nullptr && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;

  const std::uint64_t sample_bytes = bits / 8;
  const std::uint64_t needed = std::uint64_t{width} * samples * sample_bytes;
  const auto line_size = static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize64(tiff), 0));
  if (line_size < needed) return tiff_error(input, "TIFF scanline is shorter than its pixels");
  std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
  RgbaImage image{width, height, {}};
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");

  auto sample = [&](std::size_t index) -> std::uint8_t {
    if (bits == 8) return line[index];
    std::uint16_t value = 0;
    std::memcpy(&value, line.data() + 2 * index, 2);  // libtiff has swapped it to host order
    return scale_16(value);
  };
  for (std::uint32_t row = 0; row < height; ++row) {
    if (TIFFReadScanline(tiff, line.data(), row, 0) < 0)
      return tiff_error(input, "TIFF scanline could not be read");
    std::uint8_t* out = image.pixels.data() + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::size_t first = std::size_t{x} * samples;
      if (grey) {
        const std::uint8_t level =
            photometric == PHOTOMETRIC_MINISWHITE ? 255 - sample(first) : sample(first);
        out[0] = out[1] = out[2] = level;
      } else {
        out[0] = sample(first);
        out[1] = sample(first + 1);
        out[2] = sample(first + 2);
      }
      out[3] = alpha ? sample(first + colour_samples) : 255;
      if (premultiplied && out[3] != 255) {
        for (int c = 0; c < 3; ++c) {
          out[c] = out[3] == 0
                       ? 0
                       : static_cast<std::uint8_t>(std::min(255u, (out[c] * 255u + out[3] / 2u) / out[3]));
        }
      }
    }
  }
  return image;
}

}  // namespace velmoranth_core::media::detail
