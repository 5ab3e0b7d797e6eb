#pragma once

// The web front end compiled into the program: each file brotli-compressed under its URL path, and the
// script hashes of the pages' content security policy. The tables are constant data written at build time
// by tools/embed_assets.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/app_pages.hpp"

namespace velmoranth_desktop_lib::assets {

struct AssetEntry {
  // The file's path below the front end's root, beginning with "/".
  std::string_view key;
  // A complete brotli stream of the file.
  std::string_view bytes;
};

struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  // Sorted by key.
  std::span<const AssetEntry> entries;
  // Hash sources ("'sha256-…'") that apply to every page.
  std::span<const std::string_view> global_script_hashes;
  // The hash sources of each page's own inline scripts.
  std::span<const PageHashes> page_hashes;
};

// The front end the program shows, and the placeholder front end (the tests' table).
extern const AssetTable velmoranth_assets;
extern const AssetTable placeholder_assets;

// The decompressed file under exactly `key` (case-sensitive, leading "/" included); nothing for any other
// key. Decompresses again on every call.
std::optional<std::string> asset_get(const AssetTable& table, std::string_view key);

// The global script hashes followed by the page's own.
std::vector<std::string_view> asset_page_hashes(const AssetTable& table, std::string_view key);

// The content type of a front-end file by its extension; text types carry the character set.
std::string_view page_content_type(std::string_view key);

// What the "app" scheme serves from the table: the path "/" is the page "/index.html".
AppPages table_pages(const AssetTable& table);

}  // namespace velmoranth_desktop_lib::assets
