#pragma once

// History entries and "history.json": one JSON array, newest entry first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/clip_kind.hpp"
#include "store/state_file.hpp"
#include "store/store.hpp"
#include "util/json.hpp"

namespace velmoranth_core::store {

// Fields in the order their keys are written. Absent optional texts, width and height are left out of the
// JSON; `sourceId` is written as null; `sensitive` and `pinned` only when true; `owned` always.
struct HistoryEntry {
  std::string id;
  ClipKind kind = ClipKind::Text;
  std::optional<std::string> text;
  std::optional<std::string> name;
  std::optional<std::string> mime;
  std::optional<std::string> path;
  std::optional<std::string> thumb;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::uint64_t size = 0;
  std::string hash;
  std::int64_t ts = 0;
  std::optional<std::string> sourceId;
  std::string sourceName;
  std::string sourcePlatform;
  bool owned = false;  // the file at `path` belongs to the application and goes with the entry
  bool sensitive = false;
  std::optional<std::string> rich;
  bool pinned = false;
  // A file copied here that stayed here: automatic sending was on but the file is over its size limit.
  bool overAutoLimit = false;

  bool operator==(const HistoryEntry&) const = default;
};

void write_history_entry(util::json::Writer& out, const HistoryEntry& entry);
util::Result<HistoryEntry> decode_history_entry(const util::json::Value& value);

std::string history_json(const std::vector<HistoryEntry>& history);
util::Result<std::vector<HistoryEntry>> decode_history(const util::json::Value& value);
util::Result<std::vector<HistoryEntry>> parse_history(std::string_view bytes);

util::Status write_history_file(const std::filesystem::path& data_dir,
                                const std::vector<HistoryEntry>& history);
// Writes "history.json" in `data_dir` with a text history_json made.
util::Status write_history_text(const std::filesystem::path& data_dir, std::string_view text);

// The history saver's job: writes "history.json" in the store's data folder from a copy of the list and
// logs a failure ("history save: {}" with the whole error, the system's reason included); nothing is
// retried until the next change.
void history_save_blocking(const std::vector<HistoryEntry>& history, const Store& store);

// What "history.json" held at start.
struct LoadedHistory {
  // Cut to the limit by trim_history.
  std::vector<HistoryEntry> kept;
  // Beyond the limit. They are still in the file, so their files must stay until a write without them.
  std::vector<HistoryEntry> cut;
  // Read whole (only then does what it lists tell which media files are in use), missing or unusable.
  StateFileLoad file;
};

// "history.json" of the data folder (nothing when missing or unusable), cut to `history_limit` unpinned
// entries. Touches no media file.
LoadedHistory load_history(const std::filesystem::path& data_dir, std::uint64_t history_limit);

}  // namespace velmoranth_core::store
