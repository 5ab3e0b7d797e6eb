#include "engine/history/held_files.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/engine.hpp"
#include "platform/path_text.hpp"
#include "store/history_rules.hpp"

namespace velmoranth_core::engine {

namespace {

void remove_quietly(const std::string& file) {
  std::error_code ignored;
  std::filesystem::remove(platform::path_from_text(file), ignored);
}

}  // namespace

void hold_own_files(EngineState& state, std::uint64_t revision, const store::HistoryEntry& entry) {
  std::vector<std::string> files = store::own_files(entry);
  if (files.empty()) return;
  state.heldFiles.push_back(HeldFiles{.revision = revision, .entryId = entry.id, .files = std::move(files)});
}

bool files_held_for(const EngineState& state, std::string_view entry_id) {
  return std::ranges::find(state.heldFiles, entry_id, &HeldFiles::entryId) != state.heldFiles.end();
}

void delete_files_written_out(const Engine& engine, std::uint64_t revision) {
  const auto left_after = [revision](const HeldFiles& files) { return files.revision > revision; };
  const std::set<std::string> doomed = engine.with_state([&](const EngineState& state) {
    const std::vector<HeldFiles>& held = state.heldFiles;
    // Held in revision order, so what the file no longer lists is a prefix.
    const auto written_out = std::ranges::find_if(held, left_after);
    if (written_out == held.begin()) return std::set<std::string>();
    std::set<std::string_view> named;
    for (const auto& entry : state.history) {
      for (const std::string_view file : store::named_files(entry)) named.insert(file);
    }
    // An entry that left after that revision is still in the file on disk, and so are its files.
    for (auto later = written_out; later != held.end(); ++later)
      named.insert(later->files.begin(), later->files.end());
    std::set<std::string> files;
    for (auto leaving = held.begin(); leaving != written_out; ++leaving) {
      for (const auto& file : leaving->files) {
        if (!named.contains(file)) files.insert(file);
      }
    }
    return files;
  });
  // After the unlock, so that a slow disk never blocks the engine. The records go only afterwards: until
  // then their ids stay taken, so that no new entry can write a file under a name about to be deleted.
  for (const auto& file : doomed) remove_quietly(file);
  engine.with_state([&](EngineState& state) {
    std::vector<HeldFiles>& held = state.heldFiles;
    held.erase(held.begin(), std::ranges::find_if(held, left_after));
  });
}

}  // namespace velmoranth_core::engine
