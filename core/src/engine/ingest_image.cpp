/*
 * Turns a picture from the clipboard into a history entry and, if wanted, queues it for the peers.
 * The content hash decides the path: a picture already in the history lends its files to a new
 * entry, and an unknown one is encoded if needed and written to the media folder first. Both paths
 * then meet for sending, thumbnail and insertion. An encoding or write failure returns before
 * anything is queued or inserted.
 */
#include "engine/ingest_image.hpp"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine.hpp"
#include "engine/history_insert.hpp"
#include "engine/send_entry.hpp"
#include "media/entry_thumbnail.hpp"
#include "media/mime_type.hpp"
#include "media/new_file.hpp"
#include "media/png_encode.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_core::engine {

namespace {

struct ImageFile {
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

// Raw pixels are encoded as PNG; a picture that is already encoded keeps its bytes and type as
// they came.
util::Result<ImageFile> image_file(media::ClipImage image) {
  if (auto* raw = std::get_if<media::RgbaImage>(&image)) {
    VM_TRY(std::vector<std::uint8_t> png, media::encode_png(*raw));
    return ImageFile{std::move(png), "image/png"};
  }
  auto& encoded = std::get<media::EncodedImage>(image);
  return ImageFile{std::move(encoded.bytes), std::move(encoded.mime)};
}

// A new entry whose picture is written to "{id}.{extension}" in the media folder.
util::Result<store::HistoryEntry> stored_image_entry(const ClipIngestion& ingestion, media::ClipImage image,
                                                     std::string hash) {
  VM_TRY(ImageFile file, image_file(std::move(image)));
  store::HistoryEntry entry =
      new_local_entry(ingestion.engine, store::ClipKind::Image, std::move(hash), ingestion.names);
  // The id followed directly by the extension is the form is_own_media_name recognises, so the
  // start-up sweep can find the file if no entry ever lists it.
  const std::string name = entry.id + "." + std::string(media::image_extension_for_mime(file.mime));
  const auto path = ingestion.engine->mediaDir / name;
  VM_TRY_STATUS(media::write_new_file(path, file.bytes));
  // Moved only now, because the extension above is derived from it. The entry claims the file only
  // once the write has succeeded.
  entry.mime = std::move(file.mime);
  entry.path = platform::path_text(path);
  entry.owned = true;
  entry.size = file.bytes.size();
  return entry;
}

// The same picture is in the history already: a new entry made now by this device that shares its files.
store::HistoryEntry entry_sharing(const ClipIngestion& ingestion, store::HistoryEntry stored) {
  // Only the id, time and source are taken from `fresh`; path, thumbnail and pin stay those of the
  // stored entry. As the path is the same, history_insert drops the older entry without deleting
  // the picture.
  const store::HistoryEntry fresh =
      new_local_entry(ingestion.engine, store::ClipKind::Image, stored.hash, ingestion.names);
  stored.id = fresh.id;
  stored.ts = fresh.ts;
  stored.sourceId.reset();
  stored.sourceName = fresh.sourceName;
  stored.sourcePlatform = fresh.sourcePlatform;
  return stored;
}

}  // namespace

util::Status ingest_image(const ClipIngestion& ingestion, media::ClipImage image, std::string hash) {
  const store::Settings& settings = ingestion.settings;
  // An explicit send overrides the settings; otherwise automatic sending and picture syncing must
  // both be on.
  const bool send = ingestion.explicitSend || (settings.autoSend && settings.syncImages);
  store::HistoryEntry entry;
  // The lookup only reads `hash`, so the other branch may still move it.
  if (auto stored = find_history_entry(ingestion.engine, store::ClipKind::Image, hash)) {
    entry = entry_sharing(ingestion, std::move(*stored));
  } else {
    VM_TRY(entry, stored_image_entry(ingestion, std::move(image), std::move(hash)));
  }
  if (send) queue_to_peers(ingestion.engine, entry, ingestion.skipApplePeers, ingestion.explicitSend);
  // Needed only when the entry brought no thumbnail along. It comes before the insertion, which
  // moves the entry away and must be last.
  if (!entry.thumb) media::make_thumbnail(ingestion.engine->mediaDir, entry);
  history_insert(ingestion.engine, std::move(entry));
  return {};
}

}  // namespace velmoranth_core::engine
