#include "engine/capture/ingest_image.hpp"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine.hpp"
#include "engine/history/history_insert.hpp"
#include "engine/sending/send_entry.hpp"
#include "media/entry_thumbnail.hpp"
#include "media/mime_type.hpp"
#include "media/new_file.hpp"
#include "media/png_encode.hpp"
#include "platform/path_text.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

struct ImageFile {
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

util::Result<ImageFile> image_file(media::ClipImage image) {
  if (auto* raw = std::get_if<media::RgbaImage>(&image)) {
    VM_TRY(std::vector<std::uint8_t> png, media::encode_png(*raw));
    return ImageFile{std::move(png), "image/png"};
  }
  auto& encoded = std::get<media::EncodedImage>(image);
  return ImageFile{std::move(encoded.bytes), std::move(encoded.mime)};
}

// The new entry with its picture written to "{id}.{extension}" in the media folder.
util::Result<store::HistoryEntry> stored_image_entry(const ClipIngestion& ingestion, media::ClipImage image,
                                                     store::HistoryEntry entry) {
  VM_TRY(ImageFile file, image_file(std::move(image)));
  const std::string name = entry.id + "." + std::string(media::image_extension_for_mime(file.mime));
  const auto path = ingestion.engine->mediaDir / name;
  VM_TRY_STATUS(media::write_new_file(path, file.bytes));
  entry.mime = std::move(file.mime);
  entry.path = platform::path_text(path);
  entry.owned = true;
  entry.size = file.bytes.size();
  return entry;
}

// The same picture is in the history already: `fresh`, made now by this device, with the stored entry's
// files and everything else it holds.
store::HistoryEntry entry_sharing(store::HistoryEntry stored, const store::HistoryEntry& fresh) {
  stored.id = fresh.id;
  stored.ts = fresh.ts;
  stored.sourceId.reset();
  stored.sourceName = fresh.sourceName;
  stored.sourcePlatform = fresh.sourcePlatform;
  return stored;
}

}  // namespace

util::Status ingest_image(const ClipIngestion& ingestion, media::ClipImage image, const std::string& hash) {
  const store::Settings& settings = ingestion.settings;
  const bool send = ingestion.explicitSend || (settings.autoSend && settings.syncImages);
  const auto send_if_asked = [&](const store::HistoryEntry& entry) {
    if (send) queue_to_peers(ingestion.engine, entry, ingestion.skipApplePeers, ingestion.explicitSend);
  };
  // Whether the files are shared is decided in the step that inserts the entry: an older entry that leaves
  // before that step takes its files along, and the picture is stored anew.
  const store::HistoryEntry fresh =
      new_local_entry(ingestion.engine, store::ClipKind::Image, hash, ingestion.names);
  const auto sharing = [&](const store::HistoryEntry& stored) { return entry_sharing(stored, fresh); };
  if (auto shared = insert_successor(ingestion.engine, store::ClipKind::Image, hash, sharing)) {
    send_if_asked(*shared);
    return {};
  }
  VM_TRY(store::HistoryEntry entry, stored_image_entry(ingestion, std::move(image), fresh));
  VM_LOG_DEBUG(steps_log_target, "image stored");
  send_if_asked(entry);
  media::make_thumbnail(ingestion.engine->mediaDir, entry);
  VM_LOG_DEBUG(steps_log_target, "image thumbnail made");
  history_insert(ingestion.engine, std::move(entry));
  return {};
}

}  // namespace velmoranth_core::engine
