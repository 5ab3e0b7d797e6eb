#include "media/folder_archive.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "media/file_names.hpp"
#include "platform/path_text.hpp"
#include "util/hex.hpp"
#include "util/ordering.hpp"

namespace velmoranth_core::media {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t read_size = 8192;

// A name part inside the archive. A backslash is a plain character in a Linux name but a separator to many
// extractors, which would then write outside the folder they were asked to fill.
std::string entry_part(std::string_view text) {
  std::string part(text);
  std::ranges::replace(part, '\\', '_');
  return part;
}

struct PendingFolder {
  fs::path path;
  std::string entryName;  // without the trailing "/"
};

struct NamedItem {
  std::string part;
  FolderItem item;
};

// Names that differ only in bytes that are not UTF-8, or in a backslash, read the same once converted, and
// an extractor keeps one item of such a name. Each item after the first of a name takes the first free
// "stem (n).ext".
void make_parts_unique(std::vector<NamedItem>& named) {
  std::set<std::string> taken;
  for (const auto& named_item : named) taken.insert(named_item.part);
  std::set<std::string> given;
  for (auto& named_item : named) {
    if (given.insert(named_item.part).second) continue;
    for (std::uint64_t n = 1;; ++n) {
      std::string numbered = numbered_name(named_item.part, n);
      if (taken.insert(numbered).second) {
        named_item.part = std::move(numbered);
        break;
      }
    }
  }
}

// The items that go into the archive, in archive order, no two of them under one name.
std::vector<NamedItem> packed_items(std::vector<FolderItem> items) {
  std::vector<NamedItem> named;
  named.reserve(items.size());
  for (auto& item : items) {
    if (item.kind != ItemKind::File && item.kind != ItemKind::Folder) continue;
    std::string part = entry_part(platform::path_text(item.name));
    if (part == ".DS_Store") continue;
    named.push_back({std::move(part), std::move(item)});
  }
  // Of items under one name, the one whose own name it is comes first and keeps it; the others follow in
  // the order of their names on the system.
  util::stable_sort_by_key(named, [](const NamedItem& named_item) {
    const bool converted = platform::path_from_text(named_item.part) != named_item.item.name;
    return std::tuple(named_item.part, converted, named_item.item.name.native());
  });
  make_parts_unique(named);
  return named;
}

// What the walk needs besides the folder: where it writes.
struct Walk {
  ZipWriter& zip;
  FolderReader& reader;
  // The archive being written, which may lie inside the folder (a home folder holds the media folder).
  FileIdentity archive;
};

util::Status add_file(const Walk& walk, const fs::path& file, std::string_view name,
                      std::vector<std::uint8_t>& buffer) {
  VM_TRY(std::optional<InputFile> opened, walk.reader.open(file));
  // Swapped for a link or something else since the listing: left out as such an item would have been.
  if (!opened) return {};
  // Reading the archive into itself would never catch up with its own end.
  VM_TRY(const FileIdentity identity, opened->identity());
  if (identity == walk.archive) return {};
  VM_TRY_STATUS(walk.zip.begin_file(name));
  for (;;) {
    VM_TRY(const std::size_t got, opened->read(buffer));
    if (got == 0) break;
    VM_TRY_STATUS(walk.zip.write(std::span(buffer.data(), got)));
  }
  return walk.zip.end_file();
}

// Whether the top folder was still a folder to walk.
util::Result<bool> add_folder_tree(const Walk& walk, const fs::path& folder, std::string_view display_name) {
  std::vector<std::uint8_t> buffer(read_size);
  std::vector<PendingFolder> pending{{folder, entry_part(display_name)}};
  bool top = true;
  while (!pending.empty()) {
    const PendingFolder current = std::move(pending.back());
    pending.pop_back();
    VM_TRY(std::optional<std::vector<FolderItem>> items, walk.reader.list(current.path));
    if (!items) {
      if (top) return false;
      continue;
    }
    top = false;
    VM_TRY_STATUS(walk.zip.add_folder(current.entryName + "/"));
    for (auto& [part, item] : packed_items(std::move(*items))) {
      std::string name = current.entryName + "/" + part;
      if (item.kind == ItemKind::Folder) {
        pending.push_back({current.path / item.name, std::move(name)});
        continue;
      }
      VM_TRY_STATUS(add_file(walk, current.path / item.name, name, buffer));
    }
  }
  return true;
}

util::Result<std::optional<FileStamp>> write_archive(const fs::path& folder, std::string_view display_name,
                                                     NewFile file, const ArchiveLimits& limits,
                                                     FolderReader& reader) {
  VM_TRY(const FileIdentity archive, file.identity());
  VM_TRY(ZipWriter zip, ZipWriter::start(std::move(file), limits));
  auto walked = add_folder_tree(Walk{.zip = zip, .reader = reader, .archive = archive}, folder, display_name);
  if (!walked) {
    // The writer runs behind the walk: a step of it that failed first is the failure that ends the packing.
    VM_TRY_STATUS(zip.drain());
    return std::move(walked).error();
  }
  if (!*walked) return std::optional<FileStamp>();
  VM_TRY(const FileStamp stamp, zip.finish());
  return std::optional(stamp);
}

}  // namespace

std::string folder_display_name(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty() && folder.has_relative_path()) name = folder.parent_path().filename();
  if (name.empty() || name == "." || name == "..") return "folder";
  return platform::path_text(name);
}

fs::path archive_file_name(std::string_view random_prefix, std::string_view display_name) {
  const std::string name = std::string(random_prefix) + "-" + sanitize_file_name(display_name) + ".zip";
  return fs::path(std::u8string(name.begin(), name.end()));
}

bool is_archive_file_name(std::string_view name) {
  constexpr std::size_t prefix_length = 8;
  constexpr std::string_view extension = ".zip";
  if (name.size() <= prefix_length + extension.size() || name[prefix_length] != '-') return false;
  if (!name.ends_with(extension)) return false;
  return std::ranges::all_of(name.substr(0, prefix_length),
                             [](char c) { return util::hex_digit_value(c).has_value(); });
}

util::Result<std::optional<FileStamp>> pack_folder(const fs::path& folder, std::string_view display_name,
                                                   const fs::path& archive, const ArchiveLimits& limits,
                                                   FolderReader& reader) {
  VM_TRY(NewFile file, NewFile::create(archive));
  auto packed = write_archive(folder, display_name, std::move(file), limits, reader);
  if (!packed || !*packed) {
    std::error_code ignored;
    fs::remove(archive, ignored);
  }
  return packed;
}

}  // namespace velmoranth_core::media
