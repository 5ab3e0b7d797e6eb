#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/history.hpp"

namespace velmoranth_core::store {

// Takes out every unpinned entry after the first `limit` unpinned ones and returns them in list order.
// Pinned entries never count and never leave. Touches no file.
std::vector<HistoryEntry> trim_history(std::vector<HistoryEntry>& history, std::uint64_t limit);

// Every file the entry names, whoever owns it, as the entry names them: what must stay on disk while the
// entry is listed. The one list of an entry's file fields: whatever keeps or deletes an entry's files asks
// here or `own_files`, so that a field added later is kept and deleted alike.
std::vector<std::string_view> named_files(const HistoryEntry& entry);

// The files of `named_files` that the application owns and deletes when the entry goes: all but a `path`
// the user owns.
std::vector<std::string> own_files(const HistoryEntry& entry);

}  // namespace velmoranth_core::store
