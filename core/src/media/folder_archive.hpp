#pragma once

// Packing a folder sent by hand into a ZIP archive in the media folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/folder_items.hpp"
#include "media/zip_writer.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// What a folder is called in the history and in its archive: its last path component as UTF-8 (a trailing
// separator ignored, ill-formed bytes as U+FFFD), or "folder" when the path has none or it is "." or "..".
std::string folder_display_name(const std::filesystem::path& folder);

// "{prefix}-{display name}.zip", the display name made a safe file name.
std::filesystem::path archive_file_name(std::string_view random_prefix, std::string_view display_name);

// Whether a file name has the form archive_file_name gives with a prefix of eight hexadecimal digits.
bool is_archive_file_name(std::string_view name);

// Writes the archive of `folder` to the new file `archive`. Entries, in this order: the folder itself as
// "{display name}/", its files by their names' bytes, then its sub-folders the other way round (the last
// name first), each of those the same way; every name below the folder's parent, "/" between the parts.
// Items named ".DS_Store", links, and what is neither a file nor a folder are left out. Returns the
// archive's size and last-write time, or nothing when `folder` is no longer a folder, and then no archive
// is left. Any failure (listing, opening or reading, a limit of the writer) ends the packing with its error
// and removes the archive.
util::Result<std::optional<FileStamp>> pack_folder(const std::filesystem::path& folder,
                                                   std::string_view display_name,
                                                   const std::filesystem::path& archive,
                                                   const ArchiveLimits& limits,
                                                   FolderReader& reader = system_folder_reader());

}  // namespace velmoranth_core::media
