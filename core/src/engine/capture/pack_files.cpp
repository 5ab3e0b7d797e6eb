/*
 * Turns a list of paths into history entries and hands them to the sending code. The loop reads
 * the metadata of each path, then either makes an entry that points at the file itself or packs a
 * folder first and makes an entry that points at the archive. Both branches share one entry
 * builder, and both offer the entry to the peers before moving it into the history. Settings and
 * source names are read once per call, so every path of one call is treated under the same
 * settings.
 */
#include "engine/capture/pack_files.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/engine.hpp"
#include "engine/history/history_insert.hpp"
#include "engine/history/local_entry.hpp"
#include "engine/random_id.hpp"
#include "engine/sending/send_entry.hpp"
#include "media/file_entry_hash.hpp"
#include "media/folder_archive.hpp"
#include "media/folder_items.hpp"
#include "media/mime_type.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_core::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view nothing_to_send_message = "보낼 수 있는 파일이 없습니다";
// The first eight hexadecimal digits of a fresh UUID tell two archives of same-named folders apart.
constexpr std::size_t archive_prefix_length = 8;

// From 2^44 upward the product with 2^20 would reach 2^64 and wrap to a small number, so the limit
// becomes the largest value instead. A setting of 10 gives 10,485,760 bytes.
std::uint64_t automatic_size_limit(std::uint64_t max_auto_file_mb) {
  constexpr std::uint64_t mebibyte = 1'048'576;
  if (max_auto_file_mb >= (std::uint64_t{1} << 44)) return std::numeric_limits<std::uint64_t>::max();
  return max_auto_file_mb * mebibyte;
}

struct Packing {
  const Engine& engine;
  bool explicitSend = false;
  store::Settings settings;
  LocalSourceNames names;
};

// The hash is taken from the path text and the mime type from the name before those strings are
// moved into the entry; moving them earlier would hash or classify an emptied string.
store::HistoryEntry file_entry(const Packing& packing, std::string name, std::string path_text,
                               const media::FileStamp& stamp) {
  store::HistoryEntry entry =
      new_local_entry(packing.engine, store::ClipKind::File,
                      media::file_entry_hash(path_text, stamp.size, stamp.modifiedMs), packing.names);
  entry.mime = std::string(media::mime_type_for_name(name));
  entry.name = std::move(name);
  entry.path = std::move(path_text);
  entry.size = stamp.size;
  return entry;
}

void add_plain_file(const Packing& packing, const fs::path& path, const media::FileStamp& stamp) {
  store::HistoryEntry entry =
      file_entry(packing, platform::path_text(path.filename()), platform::path_text(path), stamp);
  const store::Settings& settings = packing.settings;
  if (packing.explicitSend) {
    send_entry_to_peers(packing.engine, entry);
  } else if (settings.autoSend && settings.syncFiles) {
    // A file of exactly the limit still goes out: with a setting of 10, 10,485,760 bytes are
    // queued and 10,485,761 are marked.
    if (entry.size > automatic_size_limit(settings.maxAutoFileMb)) {
      entry.overAutoLimit = true;
    } else {
      // Each peer's own switch for automatic sending counts for copied files as for every other copy.
      queue_to_peers(packing.engine, entry, false, false);
    }
  }
  // Comes last because the entry is moved away here, and the mark set above has to be on it by
  // then.
  history_insert(packing.engine, std::move(entry));
}

// Whether the folder gave an entry: it may have stopped being a folder since its metadata was read.
util::Result<bool> add_packed_folder(const Packing& packing, const fs::path& folder) {
  const std::string display_name = media::folder_display_name(folder);
  const std::string prefix = new_random_id().substr(0, archive_prefix_length);
  const fs::path archive = packing.engine->mediaDir / media::archive_file_name(prefix, display_name);
  VM_TRY(const std::optional<media::FileStamp> stamp,
         media::pack_folder(folder, display_name, archive, packing.engine->config.archiveLimits));
  if (!stamp) return false;
  // The random prefix goes into the archive's file name only; the entry is shown under the plain
  // folder name, so a folder "Photos" appears as "Photos.zip".
  store::HistoryEntry entry =
      file_entry(packing, display_name + ".zip", platform::path_text(archive), *stamp);
  entry.owned = true;
  // Needs no check of settings or size, as the caller packs folders only for an explicit send.
  send_entry_to_peers(packing.engine, entry);
  history_insert(packing.engine, std::move(entry));
  return true;
}

}  // namespace

util::Status pack_files_for_send(const Engine& engine, const std::vector<fs::path>& paths,
                                 bool explicit_send) {
  const Packing packing{.engine = engine,
                        .explicitSend = explicit_send,
                        .settings = current_settings(engine),
                        .names = local_source_names(engine)};
  bool made = false;
  for (const auto& path : paths) {
    const auto info = media::read_item_info(path);
    if (!info) continue;
    if (info->kind == media::ItemKind::File) {
      add_plain_file(packing, path, info->stamp);
      // Counts even when the file was queued to nobody, since its entry is in the history either
      // way.
      made = true;
    } else if (info->kind == media::ItemKind::Folder && explicit_send) {
      VM_TRY(const bool packed, add_packed_folder(packing, path));
      made = made || packed;
    }
  }
  if (!made) return util::Error(util::ErrorKind::InvalidInput, std::string(nothing_to_send_message));
  return {};
}

}  // namespace velmoranth_core::engine
