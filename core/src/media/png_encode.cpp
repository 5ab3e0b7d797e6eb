/*
 * Builds a complete PNG in one growing byte vector. encode_png checks the sides and the buffer
 * length, writes the signature and IHDR, then tries the five filters on each row against the row
 * above it and passes the cheapest result to a Deflater. The Deflater refers to the same vector
 * and appends an IDAT chunk each time its output buffer fills. IHDR must therefore be in place
 * before the first row, and IEND may follow only once finish() has drained the stream.
 */
#include "media/png_encode.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

#include "media/png_paeth.hpp"

namespace velmoranth_core::media {

namespace {

constexpr std::uint32_t max_png_side = 0x7FFFFFFF;
// Both the size of the deflate output buffer and the largest IDAT payload.
constexpr std::size_t idat_size = 1 << 16;
constexpr std::size_t bytes_per_pixel = 4;

util::Error encode_error(std::string message) {
  return util::Error(util::ErrorKind::InvalidInput, std::move(message)).context("png encode");
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The length field counts the data alone while the CRC covers type and data, hence the + 4: IEND
// stores length 0 and a CRC over 4 bytes. `type` takes a four-letter literal, whose closing null
// is not written. `data` must not point into `out`, which may reallocate here.
void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + type_at, static_cast<uInt>(data.size() + 4));
  append_u32(out, static_cast<std::uint32_t>(crc));
}

// Writes the row filtered with `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) behind its type byte and
// returns the sum of the filtered bytes read as signed values, the usual measure of how well a row packs.
std::uint64_t filter_row(int type, std::span<const std::uint8_t> row, std::span<const std::uint8_t> above,
                         std::vector<std::uint8_t>& out) {
  // `out` must already hold row.size() + 1 bytes, and `above` must be as long as `row`; both are
  // accessed by index.
  out[0] = static_cast<std::uint8_t>(type);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int left = i >= bytes_per_pixel ? row[i - bytes_per_pixel] : 0;
    const int up = above[i];
    const int up_left = i >= bytes_per_pixel ? above[i - bytes_per_pixel] : 0;
    int predicted = 0;
    switch (type) {
      case 1: predicted = left; break;
      case 2: predicted = up; break;
      case 3: predicted = (left + up) / 2; break;
      case 4: predicted = paeth(left, up, up_left); break;
      default: break;
    }
    // The difference wraps modulo 256, and the decoder's wrapping addition undoes it: 10 - 250 is
    // stored as 16, and 250 + 16 = 266 wraps back to 10.
    const auto filtered = static_cast<std::uint8_t>(row[i] - predicted);
    out[i + 1] = filtered;
    // Read as signed, 255 costs 1, so a small step down is as cheap as a small step up.
    sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(filtered))));
  }
  return sum;
}

class Deflater {
 public:
  explicit Deflater(std::vector<std::uint8_t>& png) : png_(png), buffer_(idat_size) {
    // Level 1 and an explicit 15-bit window: the header is 78 01 whatever the image size.
    status_ = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    reset_output();
  }
  ~Deflater() {
    if (status_ == Z_OK || status_ == Z_STREAM_END) deflateEnd(&stream_);
  }
  // zlib's state points back at stream_, and next_out points into buffer_, so a copy would share
  // both.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  util::Status write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      // zlib counts input in a uInt, while the widest row has about 8 GiB, so the row goes in by
      // pieces. run returns success only when a piece is used up, which lets the caller overwrite
      // its row buffer afterwards.
      const auto piece = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max());
      stream_.next_in = const_cast<Bytef*>(data.data());
      stream_.avail_in = static_cast<uInt>(piece);
      VM_TRY_STATUS(run(Z_NO_FLUSH));
      data = data.subspan(piece);
    }
    return {};
  }

  util::Status finish() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    VM_TRY_STATUS(run(Z_FINISH));
    // If the stream ended exactly at the end of the buffer, run has already flushed it; the test
    // then avoids an empty IDAT.
    if (stream_.avail_out != idat_size) flush_chunk();
    return {};
  }

  bool ready() const { return status_ == Z_OK; }

 private:
  util::Status run(int flush) {
    for (;;) {
      status_ = deflate(&stream_, flush);
      // Z_BUF_ERROR is no failure here: deflate returns it when called again after a full buffer
      // with no input left, and the exit test below then ends the loop.
      if (status_ == Z_STREAM_ERROR) return encode_error("deflate failed");
      if (stream_.avail_out == 0) {
        flush_chunk();
        continue;
      }
      // Without Z_FINISH, used-up input is enough, though zlib may still hold output back; with
      // it, only Z_STREAM_END proves that everything came out.
      if (flush == Z_FINISH ? status_ == Z_STREAM_END : stream_.avail_in == 0) return {};
    }
  }

  void flush_chunk() {
    append_chunk(png_, "IDAT", std::span(buffer_).first(idat_size - stream_.avail_out));
    reset_output();
  }

  void reset_output() {
    stream_.next_out = buffer_.data();
    stream_.avail_out = static_cast<uInt>(idat_size);
  }

  std::vector<std::uint8_t>& png_;
  std::vector<std::uint8_t> buffer_;
  // Zeroed so that the allocator fields are null and zlib uses its own.
  z_stream stream_{};
  int status_ = Z_STREAM_ERROR;
};

}  // namespace

util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return encode_error("PNG cannot hold an image with a side of 0");
  if (image.width > max_png_side || image.height > max_png_side)
    return encode_error("image too large for PNG");
  const std::size_t row_bytes = std::size_t{image.width} * bytes_per_pixel;
  // Dividing avoids a product of row_bytes and height that could overflow. The remainder is needed
  // too: for 2x2 pixels, 20 bytes give 20 / 8 = 2 rows but leave 4 over.
  if (image.pixels.size() / row_bytes != image.height || image.pixels.size() % row_bytes != 0) {
    return encode_error("pixel buffer of " + std::to_string(image.pixels.size()) + " bytes does not match " +
                        std::to_string(image.width) + "x" + std::to_string(image.height) + " RGBA pixels");
  }

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::array<std::uint8_t, 13> header{};
  // Both sides are stored most significant byte first: 360 becomes 00 00 01 68.
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(image.width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(image.height >> (24 - 8 * i));
  }
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type RGBA; compression, filter and interlace methods stay 0
  append_chunk(png, "IHDR", header);

  Deflater deflater(png);
  if (!deflater.ready()) return encode_error("deflate could not start");
  // The first row is filtered as if a row of zeros lay above it.
  const std::vector<std::uint8_t> zero_row(row_bytes, 0);
  std::array<std::vector<std::uint8_t>, 5> candidates;
  for (auto& candidate : candidates) candidate.resize(row_bytes + 1);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::span<const std::uint8_t> row(image.pixels.data() + y * row_bytes, row_bytes);
    const std::span<const std::uint8_t> above =
        y == 0 ? std::span<const std::uint8_t>(zero_row)
               : std::span(image.pixels.data() + (y - 1) * row_bytes, row_bytes);
    int best = 0;
    std::uint64_t best_sum = std::numeric_limits<std::uint64_t>::max();
    for (int type = 0; type < 5; ++type) {
      const auto sum = filter_row(type, row, above, candidates[type]);
      // Ties keep the lower filter number: a zero row below a zero row scores 0 five times and
      // stays at type 0.
      if (sum < best_sum) {
        best_sum = sum;
        best = type;
      }
    }
    VM_TRY_STATUS(deflater.write(candidates[best]));
  }
  VM_TRY_STATUS(deflater.finish());
  append_chunk(png, "IEND", {});
  return png;
}

}  // namespace velmoranth_core::media
