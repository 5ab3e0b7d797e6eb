#include "store/history_rules.hpp"

#include <filesystem>
#include <system_error>

namespace velmoranth_core::store {

namespace {

void remove_quietly(const std::string& utf8_path) {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end())), ignored);
}

}  // namespace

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

void remove_entry_files(const HistoryEntry& entry) {
  if (entry.thumb) remove_quietly(*entry.thumb);
  if (entry.rich) remove_quietly(*entry.rich);
  if (entry.owned && entry.path) remove_quietly(*entry.path);
}

}  // namespace velmoranth_core::store
