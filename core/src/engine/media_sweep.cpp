/*
 * Removes media files of the program's own naming that the loaded history does not mention. It
 * gathers the file names of the listed entries, walks the media folder once, and deletes what
 * matches the naming but is not in that set. Both sides are compared as UTF-8 bytes of the bare
 * file name.
 */
#include "engine/media_sweep.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "media/folder_archive.hpp"
#include "platform/path_text.hpp"
#include "protocol/rich_text.hpp"
#include "protocol/uuid_text.hpp"

namespace velmoranth_core::engine {

namespace fs = std::filesystem;

namespace {

// 32 hexadecimal digits and four hyphens.
constexpr std::size_t uuid_text_length = 36;

std::string name_bytes(const fs::path& name) {
  const std::u8string bytes = name.u8string();
  return std::string(bytes.begin(), bytes.end());
}

// The file names the entries give. By name alone: a data folder moved since keeps the files its entries
// still name, whatever folder those paths spell.
std::set<std::string> listed_names(const store::LoadedHistory& listed) {
  std::set<std::string> names;
  for (const auto* entries : {&listed.kept, &listed.cut}) {
    for (const auto& entry : *entries) {
      // An entry may lack any of the three; unset ones are skipped.
      for (const auto* file : {&entry.path, &entry.thumb, &entry.rich}) {
        if (*file) names.insert(name_bytes(platform::path_from_text(**file).filename()));
      }
    }
  }
  return names;
}

}  // namespace

bool is_own_media_name(std::string_view name) {
  if (media::is_archive_file_name(name)) return true;
  if (name.size() <= uuid_text_length || !protocol::is_uuid_text(name.substr(0, uuid_text_length)))
    return false;
  // The whole rest must match: "{id}.thumb.png" gives ".thumb.png" and is accepted, while
  // "{id}.png.vmpart" gives ".png.vmpart" and is not.
  const std::string_view suffix = name.substr(uuid_text_length);
  static constexpr std::array<std::string_view, 8> own_suffixes{
      ".png", ".jpg", ".gif", ".webp", ".bmp", ".tiff", ".thumb.png", ".thumb.png.tmp"};
  return suffix == protocol::rich_text_suffix ||
         std::ranges::find(own_suffixes, suffix) != own_suffixes.end();
}

void remove_unlisted_media_files(const fs::path& media_dir, const store::LoadedHistory& listed) {
  // With an unread history the set of names could be empty, and each file of the program would
  // look unlisted.
  if (!listed.readWhole) return;
  const std::set<std::string> names = listed_names(listed);
  // Deletion waits until the walk is over, because it is unspecified whether an iterator notices
  // files removed meanwhile.
  std::vector<fs::path> unlisted;
  std::error_code error;
  for (fs::directory_iterator item(media_dir, error); !error && item != fs::directory_iterator();
       item.increment(error)) {
    const std::string name = name_bytes(item->path().filename());
    if (!is_own_media_name(name) || names.contains(name)) continue;
    std::error_code kind_error;
    // symlink_status does not follow links, so a link or folder with a matching name stays.
    if (item->symlink_status(kind_error).type() == fs::file_type::regular && !kind_error) {
      unlisted.push_back(item->path());
    }
  }
  for (const auto& file : unlisted) fs::remove(file, error);
}

}  // namespace velmoranth_core::engine
