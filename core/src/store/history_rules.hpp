#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/history.hpp"

namespace velmoranth_core::store {

// Takes out every unpinned entry after the first `limit` unpinned ones and returns them in list order.
// Pinned entries never count and never leave. Touches no file.
std::vector<HistoryEntry> trim_history(std::vector<HistoryEntry>& history, std::uint64_t limit);

// The files that go with the entry: its thumbnail, its rich-text side file and, when the application owns
// it, the file at `path`, as the entry names them. A file the user owns never counts.
std::vector<std::string> own_files(const HistoryEntry& entry);

}  // namespace velmoranth_core::store
