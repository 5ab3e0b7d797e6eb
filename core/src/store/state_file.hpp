#pragma once

// The one way the state files ("config.json", "outbox.json", "history.json", "received_clips.json") are
// written and read.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "util/json.hpp"

namespace velmoranth_core::store {

inline constexpr std::string_view log_target = "velmoranth_core::store";

// "config.json" -> "config.json.tmp".
std::filesystem::path temp_path_of(const std::filesystem::path& path);
// "config.json" -> "config.json.bad": where an unusable file is kept for the user instead of being lost. When
// that name is taken, the copy goes to the first free one of "config.json.bad.2", "config.json.bad.3", ...
std::filesystem::path bad_path_of(const std::filesystem::path& path);

// Whether `name` is one that bad_path_of or its numbered siblings give for the file named `file_name`.
bool is_kept_aside_name(std::string_view name, std::string_view file_name);

// Writes the whole file through its temporary sibling, flushed to disk before the rename, owner-only.
util::Status write_state_file(const std::filesystem::path& path, std::string_view bytes);

enum class StateFileRead {
  Read,      // read and decoded whole
  Missing,   // nothing under the name
  Unusable,  // could not be read, parsed or decoded
};

// How the load of one state file went.
struct StateFileLoad {
  StateFileRead read = StateFileRead::Missing;
  // Where an unusable file's content was moved; absent when it could not be moved and stays in place.
  std::optional<std::filesystem::path> keptAt;

  bool operator==(const StateFileLoad&) const = default;
};

// Reads and parses the file and hands the value to `decode`. A missing file is reported silently. A file
// that cannot be read, does not parse or is refused by `decode` is reported after a warning, and is first
// moved aside to a free kept-aside name (an older copy is never replaced), so that the next write cannot
// destroy it.
StateFileLoad load_state_file(const std::filesystem::path& path,
                              const std::function<util::Status(const util::json::Value&)>& decode);

// The record stored in a state file, when it was read, with how its load went.
template <typename T>
struct LoadedRecord {
  std::optional<T> record;
  StateFileLoad load;
};

template <typename T>
LoadedRecord<T> load_json(const std::filesystem::path& path,
                          const std::function<util::Result<T>(const util::json::Value&)>& decode) {
  LoadedRecord<T> loaded;
  loaded.load = load_state_file(path, [&](const util::json::Value& value) -> util::Status {
    VM_TRY(T decoded, decode(value));
    loaded.record = std::move(decoded);
    return {};
  });
  return loaded;
}

}  // namespace velmoranth_core::store
