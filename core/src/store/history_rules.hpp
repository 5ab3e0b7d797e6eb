#pragma once

#include <cstdint>
#include <vector>

#include "store/history.hpp"

namespace velmoranth_core::store {

// Takes out every unpinned entry after the first `limit` unpinned ones and returns them in list order.
// Pinned entries never count and never leave. Touches no file.
std::vector<HistoryEntry> trim_history(std::vector<HistoryEntry>& history, std::uint64_t limit);

// Deletes the entry's thumbnail, its rich-text side file and, when the application owns it, the file at
// `path`. Files the user owns stay; every deletion error is ignored.
void remove_entry_files(const HistoryEntry& entry);

}  // namespace velmoranth_core::store
