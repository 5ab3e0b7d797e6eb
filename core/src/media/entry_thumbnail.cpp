/*
 * Writes a small preview picture for a history entry and records it there. The source file is read
 * first, then the id is checked, because it becomes part of the preview's path; the entry changes
 * only after the preview is written.
 */
#include "media/entry_thumbnail.hpp"

#include <span>
#include <string_view>

#include "media/thumbnail.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "util/log.hpp"

namespace velmoranth_core::media {

namespace {

constexpr const char* log_target = "velmoranth_core::engine";

// Entry ids of received clips come from the peer; only a plain file name may be joined to the media folder.
bool is_plain_file_name(std::string_view id) {
  // The explicit length 4 makes the NUL one of the characters searched for; without it the view
  // would end before the NUL. The colon is refused as Windows gives it a meaning in paths.
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

void make_thumbnail(const std::filesystem::path& media_dir, store::HistoryEntry& entry) {
  if (!entry.path) return;
  const auto file = platform::read_file(*entry.path);
  if (!file) return;
  if (!is_plain_file_name(entry.id)) {
    VM_LOG_DEBUG(log_target, "thumbnail: {}", "entry id is not a file name");
    return;
  }
  const auto path = thumbnail_path(media_dir, entry.id);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
  const auto size = write_thumbnail(bytes, path);
  if (!size) {
    VM_LOG_DEBUG(log_target, "thumbnail: {}", size.error().full());
    return;
  }
  entry.width = size->width;
  entry.height = size->height;
  entry.thumb = platform::path_text(path);
}

}  // namespace velmoranth_core::media
