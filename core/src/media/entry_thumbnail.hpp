#pragma once

#include <filesystem>

#include "store/history.hpp"

namespace velmoranth_core::media {

// Gives an image entry its preview: writes "<id>.thumb.png" in the media folder from the file at `path`
// (write_thumbnail) and only then sets `thumb` (the preview's path) and `width`/`height` (the full
// picture's size). An entry without `path` and an unreadable file are left alone silently; any other
// failure leaves the entry as it was and is logged at debug level ("thumbnail: {}").
void make_thumbnail(const std::filesystem::path& media_dir, store::HistoryEntry& entry);

}  // namespace velmoranth_core::media
