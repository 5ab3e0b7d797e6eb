#include "store/history_rules.hpp"

namespace velmoranth_core::store {

std::vector<HistoryEntry> trim_history(std::vector<HistoryEntry>& history, std::uint64_t limit) {
  std::vector<HistoryEntry> kept;
  std::vector<HistoryEntry> removed;
  kept.reserve(history.size());
  std::uint64_t unpinned = 0;
  for (auto& entry : history) {
    if (entry.pinned || ++unpinned <= limit) {
      kept.push_back(std::move(entry));
    } else {
      removed.push_back(std::move(entry));
    }
  }
  history = std::move(kept);
  return removed;
}

std::vector<std::string> own_files(const HistoryEntry& entry) {
  std::vector<std::string> files;
  if (entry.thumb) files.push_back(*entry.thumb);
  if (entry.rich) files.push_back(*entry.rich);
  if (entry.owned && entry.path) files.push_back(*entry.path);
  return files;
}

}  // namespace velmoranth_core::store
