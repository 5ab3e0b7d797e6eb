/*
 * Tries the clipboard formats one after another and returns the first that gives a usable clip; a
 * format that is absent or cannot be used falls through to the next. A bare link is the exception:
 * it is held back while the image formats are tried and returned only when they give nothing.
 */
#include "clipboard/clipboard_read.hpp"

#include <system_error>

#include "clipboard/html_format.hpp"
#include "clipboard/text_format.hpp"
#include "media/dib_reader.hpp"

namespace velmoranth_core::clipboard {

namespace {

// Files deleted since the copy are left out; links are followed.
std::vector<std::filesystem::path> existing_paths(std::vector<std::filesystem::path> paths) {
  // A path whose status cannot be read is dropped like a deleted one; the error_code form reports
  // a file system error instead of throwing it.
  std::erase_if(paths, [](const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return error || !std::filesystem::exists(status);
  });
  return paths;
}

std::optional<media::RgbaImage> decode_picture(const PictureData& picture, const PngDecoder& decode_png) {
  util::Result<media::RgbaImage> image = picture.format == PictureData::Format::Png
                                             ? decode_png(picture.bytes)
                                             : media::read_dib(picture.bytes, media::DibMode::Clipboard);
  // A picture with a zero side counts as one that could not be decoded.
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  return std::move(*image);
}

}  // namespace

std::optional<CapturedClip> read_clip(FormatSource& source, const PngDecoder& decode_png) {
  if (auto names = source.file_names()) {
    std::vector<std::filesystem::path> paths = existing_paths(std::move(*names));
    // When none of the copied files is left, the read goes on to text and images.
    if (!paths.empty()) return FilesClip{std::move(paths)};
  }

  std::optional<std::string> bare_link;
  if (const auto units = source.unicode_text()) {
    if (std::optional<std::string> text = text_from_unicode_units(*units)) {
      if (is_bare_link(*text)) {
        bare_link = std::move(text);
      } else {
        // HTML is asked for only when there is text that is not a bare link, so HTML alone never
        // makes a clip. Without a usable fragment the same text is returned as plain text.
        const auto html = source.html_format();
        if (std::optional<std::string> fragment = html ? html_fragment(*html) : std::nullopt) {
          return RichClip{std::move(*text), std::move(fragment), std::nullopt};
        }
        return TextClip{std::move(*text)};
      }
    }
  }

  // The bytes are passed on without being decoded; only an absent or empty answer leads on to
  // picture().
  if (auto png = source.png(); png && !png->empty()) {
    return ImageClip{media::EncodedImage{"image/png", std::move(*png)}};
  }
  if (const auto picture = source.picture()) {
    if (std::optional<media::RgbaImage> image = decode_picture(*picture, decode_png)) {
      return ImageClip{std::move(*image)};
    }
  }
  if (bare_link) return TextClip{std::move(*bare_link)};
  return std::nullopt;
}

}  // namespace velmoranth_core::clipboard
