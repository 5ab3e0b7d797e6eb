#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_core::clipboard {

// The bytes a read decodes into a picture, with the format they came from.
struct PictureData {
  enum class Format { Png, Bitmap };
  Format format = Format::Png;
  std::vector<std::uint8_t> bytes;
};

// The clipboard formats as one read sees them. Each call opens and closes the clipboard by itself, so a
// program that holds it open costs one step, not the whole read. Every call gives nothing for a format that
// is absent or cannot be read; none of them fails.
class FormatSource {
 public:
  virtual ~FormatSource() = default;

  // The names of the file list in order; nothing when it is absent or any name cannot be fetched.
  virtual std::optional<std::vector<std::filesystem::path>> file_names() = 0;
  // All UTF-16 units of the Unicode text data, its terminating zero and anything behind it included.
  virtual std::optional<std::u16string> unicode_text() = 0;
  // The whole "HTML Format" data.
  virtual std::optional<std::vector<std::uint8_t>> html_format() = 0;
  // The "PNG" data, asked for with the longer open of eleven attempts.
  virtual std::optional<std::vector<std::uint8_t>> png() = 0;
  // "PNG" when it is offered with data, else the version 5 bitmap (CF_DIBV5).
  virtual std::optional<PictureData> picture() = 0;
};

// Decodes PNG file bytes into RGBA.
using PngDecoder = std::function<util::Result<media::RgbaImage>(std::span<const std::uint8_t>)>;

// What the clipboard holds, by a fixed precedence: files that still exist; else text, as Rich when its HTML
// form is usable, unless it is a bare link; else the "PNG" bytes as they are; else a decoded picture; else
// the bare link. Nothing when none of these is there.
std::optional<CapturedClip> read_clip(FormatSource& source, const PngDecoder& decode_png);

}  // namespace velmoranth_core::clipboard
