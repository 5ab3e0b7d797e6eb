#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "media/decoders.hpp"

// libpng reports errors by longjmp. The functions that run libpng calls under setjmp hold no C++ object of
// their own, so the jump never skips a destructor; everything that allocates or can fail in C++ happens in
// decode_png between those calls.

namespace velmoranth_core::media::detail {

namespace {

struct PngJob {
  Bytes input;
  std::size_t offset = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  std::size_t row_bytes = 0;
  png_bytep* rows = nullptr;
  char message[256] = {};
};

void set_message(PngJob* job, const char* text) { std::strncpy(job->message, text, sizeof job->message - 1); }

void on_error(png_structp png, png_const_charp text) {
  set_message(static_cast<PngJob*>(png_get_error_ptr(png)), text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_input(png_structp png, png_bytep out, png_size_t count) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (count > job->input.size() - job->offset) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, job->input.data() + job->offset, count);
  job->offset += count;
}

// Reads the chunks in front of the image data; nothing is sized by the picture yet. Ancillary chunks are
// skipped unread: nothing here uses them, and each compressed text or profile could inflate to megabytes.
bool read_info(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_read_fn(job->png, job, read_input);
  // Our own allocation limit bounds the image; libpng's default of 1,000,000 pixels a side would not.
  png_set_user_limits(job->png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_benign_errors(job->png, 1);
  png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(job->png, job->info);
  job->width = png_get_image_width(job->png, job->info);
  job->height = png_get_image_height(job->png, job->info);
  job->bit_depth = png_get_bit_depth(job->png, job->info);
  return true;
}

// Sets up the conversion to 8-bit RGBA without gamma correction; 16-bit samples are scaled row by row.
// libpng allocates its row buffers here.
bool start_rows(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  const int colour = png_get_color_type(job->png, job->info);
  const bool transparency = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
  if (colour == PNG_COLOR_TYPE_GRAY && job->bit_depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
  if (transparency) png_set_tRNS_to_alpha(job->png);
  if (job->bit_depth == 16) png_set_scale_16(job->png);
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(job->png);
  if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
    png_set_add_alpha(job->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  job->row_bytes = png_get_rowbytes(job->png, job->info);
  return true;
}

// libpng keeps the current and the previous row, each as wide as the widest pixel the conversion passes
// through (8 bytes with 16-bit samples, else 4) over the width rounded up to 8, and a few bytes more.
std::uint64_t libpng_row_buffers(std::uint32_t width, int bit_depth) {
  const std::uint64_t pixel_bytes = bit_depth == 16 ? 8 : 4;
  return 2 * (((std::uint64_t{width} + 7) & ~std::uint64_t{7}) * pixel_bytes + pixel_bytes + 1 + 48);
}

bool read_pixels(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_read_image(job->png, job->rows);
  return true;
}

struct PngHandles {
  PngJob& job;
  ~PngHandles() { png_destroy_read_struct(&job.png, job.info != nullptr ? &job.info : nullptr, nullptr); }
};

util::Error png_error_of(const PngJob& job) {
  return util::Error(util::ErrorKind::InvalidData, job.message[0] != 0 ? job.message : "invalid PNG data");
}

}  // namespace

util::Result<RgbaImage> decode_png(Bytes bytes, std::uint64_t limit) {
  if (std::optional<RgbaImage> whole = decode_png_whole(bytes, limit)) return std::move(*whole);
  PngJob job;
  job.input = bytes;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (job.png == nullptr) return util::Error(util::ErrorKind::Other, "libpng could not start");
  PngHandles handles{job};
  job.info = png_create_info_struct(job.png);
  if (job.info == nullptr) return util::Error(util::ErrorKind::Other, "libpng could not start");
  if (!read_info(&job)) return png_error_of(job);
  VM_TRY(const std::size_t size,
         rgba_buffer_size(job.width, job.height, limit, libpng_row_buffers(job.width, job.bit_depth)));
  if (!start_rows(&job)) return png_error_of(job);
  if (job.row_bytes != std::size_t{job.width} * 4) {
    return util::Error(util::ErrorKind::InvalidData, "PNG did not convert to 8-bit RGBA");
  }
  RgbaImage image{job.width, job.height, {}};
  std::vector<png_bytep> rows;
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  rows.resize(job.height);
  for (png_uint_32 y = 0; y < job.height; ++y) rows[y] = image.pixels.data() + y * job.row_bytes;
  job.rows = rows.data();
  if (!read_pixels(&job)) return png_error_of(job);
  return image;
}

}  // namespace velmoranth_core::media::detail
