/*
 * Turns a bitmap from a file or the clipboard into RGBA pixels whose first row is the top one.
 * read_dib drives the work in a fixed order: the header is parsed, for the clipboard repaired, and
 * checked, and the output size is settled before the image is allocated. What the rows need, a
 * palette or bit-field channels, is then gathered in a Layout, and one of two readers fills the
 * buffer. Truncated plain pixel data is an error, while run-length data that stops early leaves
 * the rest of the picture transparent.
 */
#include "media/dib_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

namespace velmoranth_core::media {

namespace {

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_rle8 = 1;
constexpr std::uint32_t bi_rle4 = 2;
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t bi_jpeg = 4;
constexpr std::uint32_t bi_png = 5;
constexpr std::uint32_t bi_cmyk = 11;
constexpr std::uint32_t bi_cmyk_rle4 = 13;

constexpr std::size_t clipboard_min_size = 124;
constexpr std::size_t file_header_size = 14;
constexpr std::int64_t clipboard_side_limit = 65536;
constexpr std::uint32_t repaired_alpha_mask = 0xFF000000;

using Bytes = std::span<const std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

util::Error invalid(std::string message) {
  return util::Error(util::ErrorKind::InvalidData, std::move(message));
}

// Little-endian, without a bounds check: callers compare the length first.
std::uint16_t read_u16(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Little-endian like read_u16, so the bytes 28 00 00 00 give 40. The widening casts keep a high
// fourth byte from being shifted into the sign bit of an int.
std::uint32_t read_u32(Bytes bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The sides are 64-bit so that a height of -2^31 can be negated. A 12-byte header has no
// compression field and keeps the default, bi_rgb.
struct Header {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for top-down rows
  std::uint16_t bit_count = 0;
  std::uint32_t compression = bi_rgb;
  std::uint32_t colours_used = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha: those the header itself holds, else 0
};

bool known_header_size(std::uint32_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

util::Result<Header> parse_header(Bytes dib) {
  if (dib.size() < 4) return invalid("bitmap header truncated");
  Header header;
  header.size = read_u32(dib, 0);
  if (!known_header_size(header.size)) {
    return invalid("bitmap header of " + std::to_string(header.size) + " bytes is not supported");
  }
  if (dib.size() < header.size) return invalid("bitmap header truncated");
  // Sides are unsigned 16-bit numbers here, so such a bitmap can't be top-down.
  if (header.size == 12) {
    header.width = read_u16(dib, 4);
    header.height = read_u16(dib, 6);
    header.bit_count = read_u16(dib, 10);
    return header;
  }
  // The cast to a signed type comes before the widening, so FF FF FF FF becomes -1 and not
  // 4294967295.
  header.width = static_cast<std::int32_t>(read_u32(dib, 4));
  header.height = static_cast<std::int32_t>(read_u32(dib, 8));
  header.bit_count = read_u16(dib, 14);
  header.compression = read_u32(dib, 16);
  header.colours_used = read_u32(dib, 32);
  for (std::size_t i = 0; i < 4; ++i) {
    // A mask is read only if it lies wholly inside the header: none for 40 bytes, three for 52,
    // four from 56 on.
    if (40 + 4 * i + 4 <= header.size) header.masks[i] = read_u32(dib, 40 + 4 * i);
  }
  return header;
}

// Clipboard producers that mean alpha often still say "uncompressed"; reading such a bitmap through bit
// fields keeps the alpha. Only headers that hold the alpha mask themselves take part (parse_header reads no
// mask beyond the header): behind a shorter header those bytes are already pixels.
void repair_alpha(Header& header) {
  if (header.bit_count != 32 || header.compression != bi_rgb || header.masks[3] != repaired_alpha_mask) {
    return;
  }
  header.compression = bi_bitfields;
  // Colour masks the header does give are kept. With all three zero, every colour would read as
  // absent and the picture as black, so the usual B, G, R, A byte order is filled in.
  if (header.masks[0] == 0 && header.masks[1] == 0 && header.masks[2] == 0) {
    header.masks[0] = 0x00FF0000;
    header.masks[1] = 0x0000FF00;
    header.masks[2] = 0x000000FF;
  }
}

// The pixel readers rely on this check: a depth they have no case for never reaches them, and
// later code may take a depth of up to 8 bits to be 1, 4 or 8.
util::Status check_format(const Header& header) {
  const auto bits = header.bit_count;
  switch (header.compression) {
    case bi_rgb:
      if (header.size == 12
              ? (bits == 1 || bits == 4 || bits == 8 || bits == 24)
              : (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        return {};
      }
      break;
    case bi_rle8:
      if (bits == 8) return {};
      break;
    case bi_rle4:
      if (bits == 4) return {};
      break;
    case bi_bitfields:
      if (bits == 16 || bits == 32) return {};
      break;
    case bi_jpeg: return invalid("JPEG-compressed bitmaps are not supported");
    case bi_png: return invalid("PNG-compressed bitmaps are not supported");
    default:
      if (header.compression >= bi_cmyk && header.compression <= bi_cmyk_rle4) {
        return invalid("CMYK bitmaps are not supported");
      }
      return invalid("bitmap compression " + std::to_string(header.compression) + " is not supported");
  }
  return invalid("bitmap of " + std::to_string(bits) + " bits a pixel with compression " +
                 std::to_string(header.compression) + " is not supported");
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  unsigned bits = 0;

  std::uint8_t value(std::uint32_t pixel, std::uint8_t when_absent) const {
    if (bits == 0) return when_absent;
    const std::uint32_t raw = (pixel & mask) >> shift;
    // Wide channels keep their top eight bits: 1023 in 10 bits becomes 255.
    if (bits >= 8) return static_cast<std::uint8_t>(raw >> (bits - 8));
    const std::uint32_t max = (1u << bits) - 1;
    // Narrow channels are scaled with rounding, so that the full value reaches 255: in 5 bits, 16
    // gives (4080 + 15) / 31 = 132 and 31 gives 255.
    return static_cast<std::uint8_t>((raw * 255 + max / 2) / max);
  }
};

util::Result<Channel> make_channel(std::uint32_t mask) {
  if (mask == 0) return Channel{};
  const auto shift = static_cast<unsigned>(std::countr_zero(mask));
  const std::uint32_t run = mask >> shift;
  // A run of ones plus one shares no bit with the run: 0xFF & 0x100 is 0, while 0x0F0F & 0x0F10 is
  // not. For a full 32-bit mask the sum wraps to 0 and passes.
  if ((run & (run + 1)) != 0) return invalid("bitmap bit-field mask is not contiguous");
  return Channel{mask, shift, static_cast<unsigned>(std::popcount(run))};
}

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::vector<Rgba> palette;
  std::array<Channel, 4> channels{};
  bool opaque_rgb32 = false;  // 32-bit uncompressed: B, G, R and an ignored fourth byte
};

// Pixels may name an index past a shortened colour table; those become opaque black.
Rgba palette_colour(const Layout& layout, std::size_t index) {
  return index < layout.palette.size() ? layout.palette[index] : Rgba{0, 0, 0, 255};
}

void put(std::vector<std::uint8_t>& out, std::size_t at, Rgba colour) {
  out[at] = colour[0];
  out[at + 1] = colour[1];
  out[at + 2] = colour[2];
  out[at + 3] = colour[3];
}

util::Status read_uncompressed(const Header& header, const Layout& layout, Bytes pixels,
                               std::vector<std::uint8_t>& out) {
  const std::uint64_t width = layout.width;
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
  const std::uint64_t stride = (width * header.bit_count + 31) / 32 * 4;
  // This one comparison covers every subspan and index below. The product fits in 64 bits, as the
  // stride stays under 2^33 and the height is at most 2^31.
  if (stride * layout.height > pixels.size()) return invalid("bitmap pixel data truncated");
  for (std::uint32_t row = 0; row < layout.height; ++row) {
    const std::size_t out_row = layout.top_down ? row : layout.height - 1 - row;
    const Bytes src =
        pixels.subspan(static_cast<std::size_t>(stride * row), static_cast<std::size_t>(stride));
    std::size_t at = out_row * layout.width * 4;
    for (std::uint32_t x = 0; x < layout.width; ++x, at += 4) {
      switch (header.bit_count) {
        // The leftmost pixel sits in the highest bit, and in the 4-bit case in the high half of
        // the byte.
        case 1: put(out, at, palette_colour(layout, (src[x / 8] >> (7 - x % 8)) & 1)); break;
        case 4: put(out, at, palette_colour(layout, (src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F)); break;
        case 8: put(out, at, palette_colour(layout, src[x])); break;
        case 24: put(out, at, Rgba{src[3 * x + 2], src[3 * x + 1], src[3 * x], 255}); break;
        default: {
          if (layout.opaque_rgb32) {
            put(out, at, Rgba{src[4 * x + 2], src[4 * x + 1], src[4 * x], 255});
            break;
          }
          // Only 16 and 32 bits get here. A missing colour channel reads as 0, a missing alpha
          // channel as 255.
          const std::uint32_t value = header.bit_count == 16 ? read_u16(src, 2 * x) : read_u32(src, 4 * x);
          const auto& c = layout.channels;
          put(out, at,
              Rgba{c[0].value(value, 0), c[1].value(value, 0), c[2].value(value, 0), c[3].value(value, 255)});
        }
      }
    }
  }
  return {};
}

// Run-length data may skip pixels (end of line, delta, end of bitmap); the format leaves them undefined, so
// they stay transparent. Runs past the right edge are clipped, a missing end-of-bitmap marker ends the image
// where the data ends.
void read_run_length(const Header& header, const Layout& layout, Bytes data, std::vector<std::uint8_t>& out) {
  const bool four_bit = header.compression == bi_rle4;
  std::uint64_t x = 0;
  std::uint64_t y = 0;  // counted from the bottom row
  auto draw = [&](std::size_t index) {
    if (x < layout.width && y < layout.height) {
      put(out, static_cast<std::size_t>(((layout.height - 1 - y) * layout.width + x) * 4),
          palette_colour(layout, index));
    }
    // Counts on past the right edge, so the excess of a run is dropped instead of wrapping into
    // the next row.
    ++x;
  };
  std::size_t pos = 0;
  while (pos + 1 < data.size() && y < layout.height) {
    const std::uint8_t count = data[pos];
    const std::uint8_t value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      // A 4-bit run alternates the two halves of its byte: count 5 with value 0x12 draws 1, 2, 1,
      // 2, 1.
      for (unsigned i = 0; i < count; ++i) draw(four_bit ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      // A delta moves right and up by the next two bytes; x and y may leave the picture, which
      // draw and the loop condition allow for.
      if (pos + 1 >= data.size()) return;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      // Literal pixels follow, at least 3 of them since 0 to 2 are the escapes above. Five 4-bit
      // pixels take 3 bytes.
      const std::size_t run_bytes = four_bit ? (value + 1u) / 2 : value;
      if (pos + run_bytes > data.size()) return;
      for (unsigned i = 0; i < value; ++i) {
        draw(four_bit ? (i % 2 == 0 ? data[pos + i / 2] >> 4 : data[pos + i / 2] & 0x0F) : data[pos + i]);
      }
      pos += run_bytes + (run_bytes & 1);  // absolute runs are padded to 16 bits
    }
  }
}

}  // namespace

util::Result<RgbaImage> read_dib(Bytes bytes, DibMode mode, std::uint64_t limit) {
  std::size_t dib_start = 0;
  std::uint64_t file_pixel_offset = 0;
  if (mode == DibMode::File) {
    if (bytes.size() < file_header_size || bytes[0] != 'B' || bytes[1] != 'M')
      return invalid("not a bitmap file");
    file_pixel_offset = read_u32(bytes, 10);
    dib_start = file_header_size;
  } else if (bytes.size() < clipboard_min_size) {
    return invalid("clipboard bitmap shorter than 124 bytes");
  }
  const Bytes dib = bytes.subspan(dib_start);
  VM_TRY(Header header, parse_header(dib));
  // Has to come before check_format and the choice of channels, since it changes the compression
  // both go by.
  if (mode == DibMode::Clipboard) repair_alpha(header);
  VM_TRY_STATUS(check_format(header));

  const std::int64_t rows = header.height < 0 ? -header.height : header.height;
  if (header.width <= 0 || rows == 0) return invalid("bitmap has no pixels");
  const bool top_down = header.height < 0;
  // read_run_length ignores top_down and counts rows from the bottom, so it would draw such a
  // picture upside down.
  if (top_down && header.compression != bi_rgb && header.compression != bi_bitfields) {
    return invalid("top-down run-length bitmaps are not supported");
  }
  if (mode == DibMode::Clipboard && (header.width >= clipboard_side_limit || rows >= clipboard_side_limit)) {
    return invalid("clipboard bitmap sides must be below 65536");
  }
  VM_TRY(const std::size_t out_size,
         rgba_buffer_size(static_cast<std::uint64_t>(header.width), static_cast<std::uint64_t>(rows), limit));

  Layout layout;
  layout.width = static_cast<std::uint32_t>(header.width);
  layout.height = static_cast<std::uint32_t>(rows);
  layout.top_down = top_down;

  std::uint64_t table_start = header.size;
  if (header.compression == bi_bitfields) {
    auto masks = header.masks;
    // Longer headers hold the masks themselves. Here the alpha mask stays 0, which makes the
    // picture opaque, and the colour table moves to offset 52.
    if (header.size == 40) {
      // A 40-byte header keeps its three masks right behind it.
      if (dib.size() < 52) return invalid("bitmap bit-field masks truncated");
      for (std::size_t i = 0; i < 3; ++i) masks[i] = read_u32(dib, 40 + 4 * i);
      table_start += 12;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      VM_TRY(layout.channels[i], make_channel(masks[i]));
    }
  } else if (header.bit_count == 16) {
    // The masks are 0x7C00, 0x03E0 and 0x001F, five bits each; all are contiguous, so value() has
    // a result to give.
    for (std::size_t i = 0; i < 3; ++i) layout.channels[i] = make_channel(0x7C00u >> (5 * i)).value();
  } else if (header.bit_count == 32) {
    layout.opaque_rgb32 = true;
  }

  const std::uint64_t entry_size = header.size == 12 ? 3 : 4;
  const std::uint64_t full_palette = header.bit_count <= 8 ? (1u << header.bit_count) : 0;
  // The declared count may exceed what the depth can index. With 300 declared at 8 bits, 256 are
  // loaded, but clipboard pixels start after all 300. Above 8 bits nothing is loaded and a
  // declared table is still skipped.
  const std::uint64_t table_entries =
      header.size == 12 ? full_palette : (header.colours_used != 0 ? header.colours_used : full_palette);
  const std::uint64_t palette_entries = std::min(table_entries, full_palette);
  if (table_start + palette_entries * entry_size > dib.size())
    return invalid("bitmap colour table truncated");
  layout.palette.reserve(static_cast<std::size_t>(palette_entries));
  for (std::uint64_t i = 0; i < palette_entries; ++i) {
    const std::size_t at = static_cast<std::size_t>(table_start + i * entry_size);
    layout.palette.push_back(Rgba{dib[at + 2], dib[at + 1], dib[at], 255});
  }

  // Clipboard pixels follow the whole colour table; a file says where they start.
  const std::uint64_t pixel_start =
      mode == DibMode::File ? file_pixel_offset : dib_start + table_start + table_entries * entry_size;
  // Compared as 64-bit numbers before the cast to size_t, which could cut a large offset short.
  if (pixel_start > bytes.size()) return invalid("bitmap pixel data truncated");
  const Bytes pixels = bytes.subspan(static_cast<std::size_t>(pixel_start));

  // The zero fill is what makes pixels skipped by run-length data transparent.
  RgbaImage image{layout.width, layout.height, std::vector<std::uint8_t>(out_size, 0)};
  if (header.compression == bi_rle8 || header.compression == bi_rle4) {
    read_run_length(header, layout, pixels, image.pixels);
  } else {
    VM_TRY_STATUS(read_uncompressed(header, layout, pixels, image.pixels));
  }
  return image;
}

}  // namespace velmoranth_core::media
