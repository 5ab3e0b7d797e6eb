/*
 * Routes a captured clip by its kind. Files go straight to packing; for the others the settings
 * and source names are gathered once into a ClipIngestion, so every later step of that clip works
 * from the same values. Plain and rich text each fill in an entry and meet in hand_on_text, which
 * queues it to peers, arranges expiry and inserts it into the history. Images go to ingest_image,
 * the one branch besides files whose failure reaches the caller.
 */
#include "engine/capture/ingest_clip.hpp"

#include <utility>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard/sensitive_text.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_insert.hpp"
#include "engine/capture/ingest_image.hpp"
#include "engine/capture/pack_files.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/capture/sensitive_expiry.hpp"
#include "media/link_cleaner.hpp"
#include "protocol/rich_text.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

// The last steps of a text entry. `expiry_hashes` are the contents the expiry empties the clipboard of.
void hand_on_text(const ClipIngestion& ingestion, store::HistoryEntry entry,
                  std::vector<std::string> expiry_hashes) {
  // With autoSend off, a copy seen by the watcher skips the queue but still enters the history; a
  // manual send is queued regardless of that setting.
  if (ingestion.explicitSend || ingestion.settings.autoSend) {
    queue_to_peers(ingestion.engine, entry, ingestion.skipApplePeers, ingestion.explicitSend);
  }
  if (entry.sensitive && ingestion.settings.expireSensitive) {
    spawn_sensitive_expiry(ingestion.engine, entry.id, std::move(expiry_hashes));
  }
  // Must stay last: the entry is moved away here, and both steps above still read it.
  history_insert(ingestion.engine, std::move(entry));
}

void ingest_text(const ClipIngestion& ingestion, std::string text, std::string hash) {
  store::HistoryEntry entry = new_local_entry(ingestion.engine, store::ClipKind::Text, hash, ingestion.names);
  // Starts with the hash of the text as copied. The move is possible because the entry has been
  // made from the hash already; a cleaned link adds a second hash below.
  std::vector<std::string> expiry_hashes{std::move(hash)};
  if (ingestion.settings.cleanLinks) {
    if (auto cleaned = media::clean_link(text)) {
      const clipboard::CapturedClip cleaned_clip = clipboard::TextClip{std::move(*cleaned)};
      // Recomputed because the entry is to hold the cleaned text, which the hash passed in does
      // not describe.
      entry.hash = clipboard::clip_content_hash(cleaned_clip);
      // A failed write is logged and nothing more: the entry, its hash and what peers receive
      // still use the cleaned link, while the clipboard may keep the original.
      if (auto written = write_clipboard(ingestion.engine, cleaned_clip, entry.hash); !written) {
        VM_LOG_WARN(log_target, "clean link write: {}", written.error().full());
      }
      // A secret in the link must leave the clipboard whichever of the two texts is on it by then.
      expiry_hashes.push_back(entry.hash);
      text = std::get<clipboard::TextClip>(cleaned_clip).text;
    }
  }
  // Judged on the text the entry will hold, so after cleaning. This and the size have to be read
  // before the text is moved into the entry.
  entry.sensitive = clipboard::looks_sensitive(text);
  entry.size = text.size();
  entry.text = std::move(text);
  hand_on_text(ingestion, std::move(entry), std::move(expiry_hashes));
}

void ingest_rich_text(const ClipIngestion& ingestion, clipboard::RichClip rich, std::string hash) {
  store::HistoryEntry entry = new_local_entry(ingestion.engine, store::ClipKind::Text, hash, ingestion.names);
  entry.sensitive = clipboard::looks_sensitive(rich.text);
  entry.size = rich.text.size();
  // A sensitive copy keeps its plain text only, in the entry, which expires.
  if (!entry.sensitive && (rich.html || rich.rtf)) {
    // The plain text is left out of the side file because the entry carries it.
    const protocol::RichText forms{.text = {}, .html = std::move(rich.html), .rtf = std::move(rich.rtf)};
    entry.rich = protocol::save_rich_text(ingestion.engine->mediaDir, entry.id, forms);
  }
  entry.text = std::move(rich.text);
  // One hash is enough here, since rich text is never rewritten on the clipboard.
  hand_on_text(ingestion, std::move(entry), {std::move(hash)});
}

}  // namespace

util::Status ingest_clip(const Engine& engine, clipboard::CapturedClip clip, std::string hash,
                         bool explicit_send, bool skip_apple_peers) {
  // Tested first because packing uses neither the hash, the Apple peer choice nor the context
  // built below.
  if (auto* files = std::get_if<clipboard::FilesClip>(&clip)) {
    return pack_files_for_send(engine, files->paths, explicit_send);
  }
  const ClipIngestion ingestion{.engine = engine,
                                .explicitSend = explicit_send,
                                .skipApplePeers = skip_apple_peers,
                                .settings = current_settings(engine),
                                .names = local_source_names(engine)};
  if (auto* text = std::get_if<clipboard::TextClip>(&clip)) {
    ingest_text(ingestion, std::move(text->text), std::move(hash));
    return {};
  }
  if (auto* rich = std::get_if<clipboard::RichClip>(&clip)) {
    ingest_rich_text(ingestion, std::move(*rich), std::move(hash));
    return {};
  }
  // The three other kinds have returned by now, so std::get finds an image. A new kind of clip
  // needs its own branch above, or this call throws std::bad_variant_access.
  return ingest_image(ingestion, std::move(std::get<clipboard::ImageClip>(clip).image), std::move(hash));
}

}  // namespace velmoranth_core::engine
