#pragma once

// What the user does to one history entry: delete it, or find the file it names.

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// Whether the file system can tell about `path` now (it exists and its metadata can be read).
bool path_queryable(const std::filesystem::path& path);

// Removes the first entry with this id, pinned or not, and deletes its thumbnail, its rich-text side file and
// its file when the entry owns it. Returns whether an entry was removed; nothing changes or wakes otherwise.
// Peers are not told.
bool delete_entry(const Engine& engine, std::string_view id);

// The path of the entry's file, or "파일이 없습니다" when there is no such entry, it names no file, or the
// file cannot be queried now (moved, deleted, out of reach).
util::Result<std::filesystem::path> resolve_item_file(const Engine& engine, std::string_view id);

}  // namespace velmoranth_core::engine
