/*
 * Turns a captured clip into the named byte blocks that one clipboard write offers. make_offer
 * branches on the kind of clip: text and html are copied as bytes, an image goes through png_of,
 * and file paths are resolved before the two list formats are built from them. A conversion that
 * fails returns an error in place of the offer, so a caller never gets half of one.
 */
#include "platform/selection_offer.hpp"

#include <filesystem>
#include <system_error>

#include "clipboard/conversion_error.hpp"
#include "media/image_decode.hpp"
#include "media/image_format.hpp"
#include "media/png_check.hpp"
#include "media/png_encode.hpp"
#include "platform/file_uris.hpp"
#include "platform/selection_targets.hpp"
#include "platform/selection_text.hpp"

namespace velmoranth_desktop_lib::platform {

namespace {

namespace clipboard = velmoranth_core::clipboard;
namespace media = velmoranth_core::media;
namespace util = velmoranth_core::util;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// For the text "é" the first two targets carry the bytes C3 A9 and STRING carries the single byte
// E9.
void add_text_targets(SelectionOffer& offer, const std::string& text) {
  offer.targets.push_back({std::string(targets::utf8_string), bytes_of(text)});
  offer.targets.push_back({std::string(targets::text_plain_utf8), bytes_of(text)});
  if (auto latin1 = latin1_from_text(text)) {
    offer.targets.push_back({std::string(targets::latin1_string), bytes_of(*latin1)});
  }
}

util::Result<Bytes> png_of_pixels(const media::RgbaImage& image) {
  util::Result<Bytes> png = media::encode_png(image);
  // The encoder's own error is replaced here, while a decoding error in png_of passes through
  // unchanged.
  if (!png) return clipboard::conversion_error();
  return std::move(*png);
}

// A whole PNG file goes as it is, unread: decoding a screen-sized picture only to hand over the same bytes
// would hold up every copy.
util::Result<Bytes> png_of(const media::ClipImage& image) {
  if (const auto* raw = std::get_if<media::RgbaImage>(&image)) return png_of_pixels(*raw);
  const auto& encoded = std::get<media::EncodedImage>(image);
  if (media::is_sound_png(encoded.bytes)) return encoded.bytes;
  // Reached by other formats and also by a PNG that is_sound_png did not accept. For such a PNG
  // the decode serves only as proof: its pixels are dropped and the original bytes are offered.
  VM_TRY(media::RgbaImage decoded, media::decode_image(encoded.bytes));
  if (media::sniff_image_format(encoded.bytes) == media::ImageFormat::Png) return encoded.bytes;
  return png_of_pixels(decoded);
}

// The final form of each path that exists, symbolic links resolved; the others are left out.
std::vector<std::filesystem::path> resolved_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> resolved;
  for (const auto& path : paths) {
    std::error_code error;
    // With an error_code a missing path is reported instead of thrown, so it drops only itself
    // from the list.
    std::filesystem::path final_path = std::filesystem::canonical(path, error);
    if (!error) resolved.push_back(std::move(final_path));
  }
  return resolved;
}

}  // namespace

// The pointer refers into `targets` and is valid only until that vector changes or is destroyed.
const OfferedTarget* SelectionOffer::find(std::string_view name) const {
  for (const auto& target : targets) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

util::Result<SelectionOffer> make_offer(const clipboard::CapturedClip& clip) {
  SelectionOffer offer;
  if (const auto* text = std::get_if<clipboard::TextClip>(&clip)) {
    add_text_targets(offer, text->text);
  } else if (const auto* rich = std::get_if<clipboard::RichClip>(&clip)) {
    add_text_targets(offer, rich->text);
    if (rich->html) offer.targets.push_back({std::string(targets::html), bytes_of(*rich->html)});
  } else if (const auto* image = std::get_if<clipboard::ImageClip>(&clip)) {
    VM_TRY(Bytes png, png_of(image->image));
    offer.targets.push_back({std::string(targets::png), std::move(png)});
  } else {
    const auto paths = resolved_paths(std::get<clipboard::FilesClip>(clip).paths);
    if (paths.empty()) return clipboard::conversion_error();
    offer.targets.push_back({std::string(targets::uri_list), bytes_of(uri_list(paths))});
    offer.targets.push_back({std::string(targets::gnome_copied_files), bytes_of(gnome_copied_files(paths))});
  }
  return offer;
}

}  // namespace velmoranth_desktop_lib::platform
