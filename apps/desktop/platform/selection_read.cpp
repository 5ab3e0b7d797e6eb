/*
 * Picks one clip out of the targets that a clipboard owner offers. read_offered_clip runs the
 * readers for files, text, html and images over a TargetSource; they fetch only targets the owner
 * lists and pass over unusable data. Their results come back as a Step, and a give-up in one ends
 * the whole read, so nothing more is asked of an owner that has stopped answering. OwnOfferSource
 * puts a SelectionOffer behind the same interface, so both kinds of read share one precedence.
 */
#include "platform/selection_read.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "clipboard/html_format.hpp"
#include "clipboard/text_format.hpp"
#include "media/image_decode.hpp"
#include "platform/file_uris.hpp"
#include "platform/selection_targets.hpp"
#include "platform/selection_text.hpp"
#include "util/white_space.hpp"

namespace velmoranth_desktop_lib::platform {

namespace {

namespace clipboard = velmoranth_core::clipboard;
namespace media = velmoranth_core::media;
using FetchStatus = FetchedTarget::Status;

// A step's result: a value, nothing (go on), or the end of the whole read.
template <typename T>
struct Step {
  std::optional<T> value;
  // Callers test this before `value`: an empty value alone only means that the next kind of
  // content is tried.
  bool give_up = false;
};

bool is_offered(const TargetSource& source, std::string_view target) {
  const auto& offered = source.offered();
  return std::find(offered.begin(), offered.end(), target) != offered.end();
}

std::string_view as_chars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::filesystem::path> existing(std::vector<std::filesystem::path> paths) {
  std::erase_if(paths, [](const std::filesystem::path& path) {
    std::error_code error;
    // The status follows symbolic links, so a dangling link is dropped. A path whose status cannot
    // be determined counts as missing too.
    return !std::filesystem::exists(std::filesystem::status(path, error));
  });
  return paths;
}

Step<clipboard::FilesClip> read_files(TargetSource& source) {
  for (const std::string_view target : {targets::uri_list, targets::gnome_copied_files}) {
    if (!is_offered(source, target)) continue;
    FetchedTarget fetched = source.fetch(std::string(target));
    if (fetched.status == FetchStatus::GiveUp) return {std::nullopt, true};
    if (fetched.status != FetchStatus::Data) continue;
    auto paths =
        existing(target == targets::uri_list ? paths_from_uri_list(as_chars(fetched.bytes))
                                             : paths_from_gnome_copied_files(as_chars(fetched.bytes)));
    // A list whose paths are all gone does not end the search: the next target is tried, and after
    // the last one the read goes on to text.
    if (!paths.empty()) return {clipboard::FilesClip{std::move(paths)}};
  }
  return {};
}

Step<std::string> read_text(TargetSource& source) {
  for (const std::string_view target :
       {targets::utf8_string, targets::text_plain_utf8, targets::latin1_string}) {
    if (!is_offered(source, target)) continue;
    FetchedTarget fetched = source.fetch(std::string(target));
    if (fetched.status == FetchStatus::GiveUp) return {std::nullopt, true};
    if (fetched.status != FetchStatus::Data) continue;
    std::string text = target == targets::latin1_string ? text_from_latin1_target(fetched.bytes)
                                                        : text_from_utf8_target(fetched.bytes);
    // The cut comes before the empty test: "a\0b" becomes "a", while text that starts with a zero
    // becomes empty and the next target is tried.
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    if (!text.empty()) return {std::move(text)};
  }
  return {};
}

Step<std::string> read_html(TargetSource& source) {
  if (!is_offered(source, targets::html)) return {};
  FetchedTarget fetched = source.fetch(std::string(targets::html));
  if (fetched.status == FetchStatus::GiveUp) return {std::nullopt, true};
  if (fetched.status != FetchStatus::Data) return {};
  std::optional<std::string> html = html_from_target(fetched.bytes);
  // The limit applies to the decoded UTF-8, not to the bytes fetched, which may have been UTF-16.
  // Html that is too long or blank is left out, and the clip stays plain text.
  if (!html || html->size() > clipboard::max_html_fragment_bytes) return {};
  if (velmoranth_core::util::trim_white_space(*html).empty()) return {};
  return {std::move(html)};
}

Step<media::ClipImage> read_image(TargetSource& source) {
  if (is_offered(source, targets::png)) {
    FetchedTarget fetched = source.fetch(std::string(targets::png));
    if (fetched.status == FetchStatus::GiveUp) return {std::nullopt, true};
    // The PNG is not decoded here, so bytes that are no valid picture are still returned as the
    // image; only empty data lets the other formats have a turn.
    if (fetched.status == FetchStatus::Data && !fetched.bytes.empty()) {
      return {media::EncodedImage{std::string(targets::png), std::move(fetched.bytes)}};
    }
  }
  // The loop walks the source's own list while calling fetch, so a source must not change that
  // list during a fetch.
  for (const std::string& target : source.offered()) {
    if (!target.starts_with(targets::image_prefix) || target == targets::png) continue;
    FetchedTarget fetched = source.fetch(target);
    if (fetched.status == FetchStatus::GiveUp) return {std::nullopt, true};
    if (fetched.status != FetchStatus::Data) continue;
    auto decoded = media::decode_image(fetched.bytes);
    if (decoded && decoded->width > 0 && decoded->height > 0) return {std::move(*decoded)};
  }
  return {};
}

// Borrows the offer, which must outlive this object. A name that is not in the offer gives the
// default Unusable status, and GiveUp never occurs.
class OwnOfferSource final : public TargetSource {
 public:
  explicit OwnOfferSource(const SelectionOffer& offer) : offer_(offer) {
    for (const auto& target : offer.targets) names_.push_back(target.name);
  }

  const std::vector<std::string>& offered() const override { return names_; }

  FetchedTarget fetch(const std::string& target) override {
    const OfferedTarget* found = offer_.find(target);
    if (found == nullptr) return {};
    return {FetchStatus::Data, found->bytes};
  }

 private:
  const SelectionOffer& offer_;
  std::vector<std::string> names_;
};

}  // namespace

std::optional<clipboard::CapturedClip> read_offered_clip(TargetSource& source) {
  auto files = read_files(source);
  if (files.give_up) return std::nullopt;
  if (files.value) return std::move(*files.value);

  auto text = read_text(source);
  if (text.give_up) return std::nullopt;
  // A bare link is held back while the images are tried, and its html is not fetched. A link
  // offered with a usable image/png gives an ImageClip; with no usable image it gives a TextClip.
  // If the image read gives up, the link is dropped as well.
  std::optional<std::string> bare_link;
  if (text.value) {
    if (clipboard::is_bare_link(*text.value)) {
      bare_link = std::move(text.value);
    } else {
      auto html = read_html(source);
      if (html.give_up) return std::nullopt;
      if (html.value) return clipboard::RichClip{std::move(*text.value), std::move(html.value), std::nullopt};
      return clipboard::TextClip{std::move(*text.value)};
    }
  }

  auto image = read_image(source);
  if (image.give_up) return std::nullopt;
  if (image.value) return clipboard::ImageClip{std::move(*image.value)};
  if (bare_link) return clipboard::TextClip{std::move(*bare_link)};
  return std::nullopt;
}

std::optional<clipboard::CapturedClip> read_own_offer(const SelectionOffer& offer) {
  OwnOfferSource source(offer);
  return read_offered_clip(source);
}

}  // namespace velmoranth_desktop_lib::platform
