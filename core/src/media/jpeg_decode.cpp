#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// jerror.h after jpeglib.h, for the message codes.
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "media/decoders.hpp"

// libjpeg's default error handler calls exit(); ours jumps back instead. As with PNG, the functions that
// run libjpeg calls under setjmp hold no C++ object, and all C++ work happens in decode_jpeg between them.

namespace velmoranth_core::media::detail {

namespace {

struct JpegJob {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  bool created = false;
  bool cmyk = false;
  bool over_limit = false;
  JSAMPROW* rows = nullptr;
  char message[JMSG_LENGTH_MAX] = {};
};

void on_error(j_common_ptr info) {
  auto* job = static_cast<JpegJob*>(info->client_data);
  // Without backing store, the memory manager refuses arrays past max_memory_to_use with this code.
  job->over_limit = info->err->msg_code == JERR_NO_BACKING_STORE;
  info->err->format_message(info, job->message);
  std::longjmp(job->jump, 1);
}

void on_message(j_common_ptr, int) {}

bool read_header(JpegJob* job, Bytes bytes) {
  if (setjmp(job->jump)) return false;
  job->info.err = jpeg_std_error(&job->errors);
  job->errors.error_exit = on_error;
  job->errors.emit_message = on_message;
  job->info.client_data = job;
  jpeg_create_decompress(&job->info);
  job->created = true;
  jpeg_mem_src(&job->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // A 12-bit file is refused here: this build of the library reads 8-bit samples only.
  jpeg_read_header(&job->info, TRUE);
  job->cmyk = job->info.jpeg_color_space == JCS_CMYK || job->info.jpeg_color_space == JCS_YCCK;
  job->info.out_color_space = job->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

// A progressive or multi-scan file is read whole into libjpeg's coefficient arrays here. The memory manager
// counts them, with its other allocations, against max_memory_to_use: what the limit leaves beside our
// RGBA buffer, which is allocated only afterwards.
bool start_decompress(JpegJob* job, std::uint64_t room) {
  if (setjmp(job->jump)) return false;
  // 0 would mean no bound at all.
  job->info.mem->max_memory_to_use = static_cast<long>(std::clamp<std::uint64_t>(room, 1, LONG_MAX));
  jpeg_start_decompress(&job->info);
  if (job->info.output_components != 4 || job->info.output_width != job->info.image_width ||
      job->info.output_height != job->info.image_height) {
    std::strncpy(job->message, "JPEG did not convert to four samples a pixel", sizeof job->message - 1);
    return false;
  }
  return true;
}

bool read_pixels(JpegJob* job) {
  if (setjmp(job->jump)) return false;
  while (job->info.output_scanline < job->info.output_height) {
    jpeg_read_scanlines(&job->info, job->rows + job->info.output_scanline,
                        job->info.output_height - job->info.output_scanline);
  }
  return true;
}

std::uint8_t multiply(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Ink values to RGB. Files with an Adobe marker store the inks inverted, as nearly every CMYK JPEG does.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t at = 0; at < pixels.size(); at += 4) {
    unsigned c = pixels[at];
    unsigned m = pixels[at + 1];
    unsigned y = pixels[at + 2];
    unsigned k = pixels[at + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    pixels[at] = multiply(c, k);
    pixels[at + 1] = multiply(m, k);
    pixels[at + 2] = multiply(y, k);
    pixels[at + 3] = 255;
  }
}

struct JpegHandles {
  JpegJob& job;
  ~JpegHandles() {
    if (job.created) jpeg_destroy_decompress(&job.info);
  }
};

util::Error jpeg_error_of(const JpegJob& job) {
  return util::Error(util::ErrorKind::InvalidData, job.message[0] != 0 ? job.message : "invalid JPEG data");
}

}  // namespace

util::Result<RgbaImage> decode_jpeg(Bytes bytes, std::uint64_t limit) {
  JpegJob job;
  JpegHandles handles{job};
  if (!read_header(&job, bytes)) return jpeg_error_of(job);
  const auto width = job.info.image_width;
  const auto height = job.info.image_height;
  VM_TRY(const std::size_t size, rgba_buffer_size(width, height, limit));
  if (!start_decompress(&job, limit - size)) {
    return job.over_limit ? memory_limit_error(width, height, limit) : jpeg_error_of(job);
  }
  RgbaImage image{width, height, {}};
  if (!try_resize(image.pixels, size))
    return util::Error(util::ErrorKind::Other, "out of memory for the image");
  std::vector<JSAMPROW> rows(height);
  for (JDIMENSION y = 0; y < height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * width * 4;
  job.rows = rows.data();
  if (!read_pixels(&job)) return jpeg_error_of(job);
  if (job.cmyk) cmyk_to_rgba(image.pixels, job.info.saw_Adobe_marker != 0);
  return image;
}

}  // namespace velmoranth_core::media::detail
