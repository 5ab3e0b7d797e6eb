#pragma once

// What packing files needs of the file system: an item's own metadata (a link is never followed), the items
// of a folder, and reading a file found in one. Every call looks at the item as it is at that moment, so an
// item swapped for a link or a pipe after a listing is seen for what it has become.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "media/file_identity.hpp"
#include "media/owned_handle.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

enum class ItemKind { File, Folder, Link, Other };

// The kind of a Windows item from its attributes and reparse tag. A reparse point whose tag has the
// name-surrogate bit (bit 29: symbolic links, junctions) is a link whether it names a file or a folder; other
// reparse points (placeholders of cloud files, say) are what their attributes say. Devices are neither file
// nor folder.
ItemKind windows_item_kind(std::uint32_t attributes, std::uint32_t reparse_tag);

struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modifiedMs = 0;  // last write, Unix milliseconds; 0 before 1970

  bool operator==(const FileStamp&) const = default;
};

struct ItemInfo {
  ItemKind kind = ItemKind::Other;
  FileStamp stamp;
};

// The metadata of the item itself; a link is reported as a link.
util::Result<ItemInfo> read_item_info(const std::filesystem::path& path);

struct FolderItem {
  std::filesystem::path name;
  ItemKind kind = ItemKind::Other;
};

// A regular file open for reading; closed when it goes.
class InputFile {
 public:
  // Up to `buffer.size()` bytes from where the last read stopped; 0 at the end.
  util::Result<std::size_t> read(std::span<std::uint8_t> buffer);
  util::Result<FileIdentity> identity() const { return file_identity(handle_, path_); }

 private:
  friend util::Result<std::optional<InputFile>> open_file_to_read(const std::filesystem::path& file);
  InputFile(OwnedHandle handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  OwnedHandle handle_;
  std::filesystem::path path_;
};

// The items of a folder without "." and "..", in the order the system lists them; an item whose kind cannot
// be read is left out. Nothing when the path is no longer a folder (a link or a file put in its place).
util::Result<std::optional<std::vector<FolderItem>>> list_folder(const std::filesystem::path& folder);

// Opens a file found in a folder; nothing when it is no longer a regular file. Never follows a link and
// never waits on a pipe.
util::Result<std::optional<InputFile>> open_file_to_read(const std::filesystem::path& file);

// How the folder walk reaches the file system, so that a test can change the folder between two steps.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  virtual util::Result<std::optional<std::vector<FolderItem>>> list(const std::filesystem::path& folder) = 0;
  virtual util::Result<std::optional<InputFile>> open(const std::filesystem::path& file) = 0;
};

// list_folder and open_file_to_read.
FolderReader& system_folder_reader();

}  // namespace velmoranth_core::media
