#pragma once

// The one way the state files ("config.json", "outbox.json", "history.json") are written and read.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "util/json.hpp"

namespace velmoranth_core::store {

inline constexpr std::string_view log_target = "velmoranth_core::store";

// "config.json" -> "config.json.tmp".
std::filesystem::path temp_path_of(const std::filesystem::path& path);
// "config.json" -> "config.json.bad": where an unusable file is kept for the user instead of being lost.
std::filesystem::path bad_path_of(const std::filesystem::path& path);

// Writes the whole file through its temporary sibling, flushed to disk before the rename, owner-only.
util::Status write_state_file(const std::filesystem::path& path, std::string_view bytes);

// Reads and parses the file and hands the value to `decode`. A missing file gives false silently. A file that
// cannot be read, does not parse or is refused by `decode` gives false after a warning, and is first moved
// aside to "<name>.json.bad" (replacing an older one), so that the next write cannot destroy it.
bool load_state_file(const std::filesystem::path& path,
                     const std::function<util::Status(const util::json::Value&)>& decode);

// The record stored in the file, or nothing by the rules of load_state_file.
template <typename T>
std::optional<T> load_json(const std::filesystem::path& path,
                           const std::function<util::Result<T>(const util::json::Value&)>& decode) {
  std::optional<T> record;
  load_state_file(path, [&](const util::json::Value& value) -> util::Status {
    VM_TRY(T decoded, decode(value));
    record = std::move(decoded);
    return {};
  });
  return record;
}

}  // namespace velmoranth_core::store
