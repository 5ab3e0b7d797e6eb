/*
 * Decides which entries fall beyond a limit and which files an entry ties up, with named_files and
 * own_files both going through visit_files, so that a file field added there reaches both.
 */
#include "store/history_rules.hpp"

namespace velmoranth_core::store {

std::vector<HistoryEntry> trim_history(std::vector<HistoryEntry>& history, std::uint64_t limit) {
  std::vector<HistoryEntry> kept;
  std::vector<HistoryEntry> removed;
  kept.reserve(history.size());
  std::uint64_t unpinned = 0;
  for (auto& entry : history) {
    // The order of the test matters: a pinned entry never reaches the count. With limit 1 and the
    // list A, P (pinned), B, A counts 1 and stays, P stays uncounted, B counts 2 and goes.
    if (entry.pinned || ++unpinned <= limit) {
      kept.push_back(std::move(entry));
    } else {
      removed.push_back(std::move(entry));
    }
  }
  history = std::move(kept);
  return removed;
}

namespace {

enum class Owner { Application, User };

template <typename Visit>
void visit_files(const HistoryEntry& entry, Visit&& visit) {
  if (entry.thumb) visit(*entry.thumb, Owner::Application);
  if (entry.rich) visit(*entry.rich, Owner::Application);
  if (entry.path) visit(*entry.path, entry.owned ? Owner::Application : Owner::User);
}

}  // namespace

// The views point into the entry's own strings and must not outlive them; own_files returns copies
// instead.
std::vector<std::string_view> named_files(const HistoryEntry& entry) {
  std::vector<std::string_view> files;
  visit_files(entry, [&](const std::string& file, Owner) { files.push_back(file); });
  return files;
}

std::vector<std::string> own_files(const HistoryEntry& entry) {
  std::vector<std::string> files;
  visit_files(entry, [&](const std::string& file, Owner owner) {
    if (owner == Owner::Application) files.push_back(file);
  });
  return files;
}

}  // namespace velmoranth_core::store
