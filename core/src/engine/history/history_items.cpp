/*
 * Deletes one history entry by id and turns an id into the path of a file that exists now.
 * Deletion goes through change_history, which holds the entry's files until the saved history no
 * longer lists it. Resolving works on a copy of the entry, so the file system is queried after the
 * lookup has released the engine lock.
 */
#include "engine/history/history_items.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_core::engine {

bool path_queryable(const std::filesystem::path& path) {
  std::error_code failed;
  const auto status = std::filesystem::status(path, failed);
  return !failed && std::filesystem::exists(status);
}

bool delete_entry(const Engine& engine, std::string_view id) {
  return change_history(engine, [id](EngineState& state) {
    HistoryChange done;
    const auto found = std::ranges::find(state.history, id, &store::HistoryEntry::id);
    if (found == state.history.end()) return done;
    // Moved out before the erase, because change_history still needs the whole entry to hold its
    // files.
    done.removed.push_back(std::move(*found));
    state.history.erase(found);
    done.changed = true;
    return done;
  });
}

util::Result<std::filesystem::path> resolve_item_file(const Engine& engine, std::string_view id) {
  const util::Error missing(util::ErrorKind::NotFound, "파일이 없습니다");
  const std::optional<store::HistoryEntry> entry = find_entry(engine, id);
  if (!entry || !entry->path) return missing;
  std::filesystem::path path = platform::path_from_text(*entry->path);
  if (!path_queryable(path)) return missing;
  return path;
}

}  // namespace velmoranth_core::engine
