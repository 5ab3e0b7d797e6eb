/*
 * Takes a finished image or file from disk to the clipboard, the history and the user interface.
 * spawn_receive_file_clip moves the work to the blocking pool, where receive_file_clip picks the
 * image or the plain-file path. An image is read whole and checked for duplicates first, since a
 * duplicate ends there with its file deleted. A plain file is grouped for the clipboard with
 * recent arrivals, kept in recentFiles of the engine state. Both paths build the entry after the
 * clipboard step, so a clip that was not allowed there, or whose write returned an error, still
 * gets its entry and notice.
 */
#include "engine/receiving/received_file.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "clipboard/captured_clip.hpp"
#include "clipboard/content_hash.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/capture/echo.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_insert.hpp"
#include "engine/notices.hpp"
#include "engine/receiving/receive_policy.hpp"
#include "media/entry_thumbnail.hpp"
#include "media/fingerprint.hpp"
#include "platform/path_text.hpp"
#include "util/log.hpp"
#include "util/sha256.hpp"

namespace velmoranth_core::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view default_image_mime = "image/png";

void remove_quietly(const fs::path& path) {
  // The error_code overload reports a failed delete instead of throwing, so a file that stays
  // behind does not interrupt the caller.
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool still_there(const fs::path& path) {
  std::error_code error;
  // A path whose status cannot be read counts as gone.
  return fs::exists(fs::status(path, error)) && !error;
}

// The whole image, read straight into the buffer the clipboard value keeps: the clipboard, the content key
// and the fingerprint all need every byte, so the file is held once, never twice. Nothing when it cannot be
// read whole.
std::optional<std::vector<std::uint8_t>> read_image_bytes(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // This also fails when the file did not open or has shrunk since its size was taken; an empty
  // file reads zero bytes and succeeds.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return std::nullopt;
  return bytes;
}

void receive_image(const Engine& engine, const protocol::ClipMeta& clip, const store::PairedPeer& peer,
                   const fs::path& path) {
  auto bytes = read_image_bytes(path);
  if (!bytes) return;
  const std::string mime = clip.mime.value_or(std::string(default_image_mime));
  const clipboard::CapturedClip value(
      clipboard::ImageClip{media::EncodedImage{.mime = mime, .bytes = std::move(*bytes)}});
  const std::string key = clipboard::clip_content_hash(value);
  // Refers into value, so value must outlive each use of image below.
  const auto& image = std::get<clipboard::ImageClip>(value).image;
  VM_LOG_DEBUG(steps_log_target, "received image read");

  // The same picture again, even re-encoded, within the echo window; or a backlog copy the history holds.
  const auto fingerprint = media::image_fingerprint(image);
  // A picture that does not decode has no fingerprint and skips this test; it is then compared by
  // content key alone, and only when it is a backlog clip.
  if (fingerprint && remember_echo(engine, *fingerprint)) {
    remove_quietly(path);
    return;
  }
  VM_LOG_DEBUG(steps_log_target, "received image keyed");
  if (clip.backlog && find_history_entry(engine, store::ClipKind::Image, key)) {
    remove_quietly(path);
    return;
  }

  // The clipboard hands a whole PNG on unread, so what does not decode is kept from it here.
  if (!fingerprint) {
    VM_LOG_WARN(log_target, "clipboard image write: {}", "the picture does not decode");
  } else if (should_apply_received(engine, clip.ts, clip.backlog, store::ClipKind::Image)) {
    if (const auto written = write_clipboard(engine, value, key); !written)
      VM_LOG_WARN(log_target, "clipboard image write: {}", written.error().full());
    VM_LOG_DEBUG(steps_log_target, "received image on the clipboard");
    // A backlog clip sets lastChangeMs to its own time, so the next queued clip is measured
    // against that: after one stamped 1000, one stamped 900 is turned down by
    // should_apply_received and one stamped 1100 passes.
    if (clip.backlog) engine.with_echo([&](EchoState& echo) { echo.lastChangeMs = clip.ts; });
  }

  store::HistoryEntry entry = history_entry_from_clip(clip, peer, engine->clock.wall_ms());
  entry.mime = mime;
  entry.path = platform::path_text(path);
  entry.owned = true;
  entry.hash = key;
  media::make_thumbnail(engine->mediaDir, entry);
  VM_LOG_DEBUG(steps_log_target, "received image thumbnail made");
  // Made before the insert, which moves the entry away, and sent after it, so the user interface
  // hears of the clip once the insert has returned.
  Notice notice = received_notice(entry);
  history_insert(engine, std::move(entry));
  send_notice(*engine->events, std::move(notice));
}

// The received files of the last few seconds that are still there, this one last.
std::vector<fs::path> files_arrived_together(const Engine& engine, const fs::path& path) {
  return engine.with_state([&](EngineState& state) {
    const auto now = engine->clock.now();
    std::erase_if(state.recentFiles, [&](const RecentFile& recent) {
      // Each file ages from its own arrival, not from the latest one: with arrivals at 0, 3 and 6
      // seconds, the third is grouped with the second only, as the first is 6 seconds old by then.
      // A file exactly 5 seconds old is already out.
      return now - recent.at >= file_grouping_window || !still_there(recent.path);
    });
    state.recentFiles.push_back(RecentFile{.path = path, .at = now});
    std::vector<fs::path> paths;
    paths.reserve(state.recentFiles.size());
    for (const auto& recent : state.recentFiles) paths.push_back(recent.path);
    return paths;
  });
}

void receive_plain_file(const Engine& engine, const protocol::ClipMeta& clip, const store::PairedPeer& peer,
                        const fs::path& path) {
  if (should_apply_received(engine, clip.ts, clip.backlog, store::ClipKind::File)) {
    // The file joins recentFiles only here, inside the allowed branch, so one kept off the
    // clipboard is not swept onto it by a later arrival. The content hash covers the whole group,
    // not this file alone.
    const clipboard::CapturedClip value(clipboard::FilesClip{files_arrived_together(engine, path)});
    if (const auto written = write_clipboard(engine, value, clipboard::clip_content_hash(value)); !written)
      VM_LOG_WARN(log_target, "clipboard files write: {}", written.error().full());
  }

  store::HistoryEntry entry = history_entry_from_clip(clip, peer, engine->clock.wall_ms());
  std::string path_text = platform::path_text(path);
  // The name it was stored under, which a collision may have changed.
  if (path.has_filename()) entry.name = platform::path_text(path.filename());
  // From the path alone: the user's file in the download folder is the entry, not its bytes.
  entry.hash = util::sha256_hex_parts({path_text});
  // Moved only after the hash above has read it.
  entry.path = std::move(path_text);
  Notice notice = received_notice(entry);
  history_insert(engine, std::move(entry));
  send_notice(*engine->events, std::move(notice));
}

}  // namespace

std::string mime_to_extension(std::string_view mime) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> extensions{{
      {"image/jpeg", "jpg"},
      {"image/jpg", "jpg"},
      {"image/gif", "gif"},
      {"image/webp", "webp"},
      {"image/bmp", "bmp"},
      {"image/tiff", "tiff"},
  }};
  // Letter case and parameters count: "image/jpeg" gives "jpg", while "image/JPEG" falls through
  // to "png", as "image/png" itself does.
  for (const auto& [known, extension] : extensions) {
    if (mime == known) return std::string(extension);
  }
  return "png";
}

void receive_file_clip(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer, fs::path path) {
  if (clip.kind == store::ClipKind::Image) {
    receive_image(engine, clip, peer, path);
  } else {
    receive_plain_file(engine, clip, peer, path);
  }
}

void spawn_receive_file_clip(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer,
                             fs::path path) {
  engine->runtime.spawn([engine, clip = std::move(clip), peer = std::move(peer),
                         path = std::move(path)]() mutable -> asio::awaitable<void> {
    // The clip, peer and path are moved twice, into the coroutine's captures and then into this
    // job, so the blocking thread works on values of its own and borrows nothing from the caller.
    auto job = [engine, clip = std::move(clip), peer = std::move(peer), path = std::move(path)]() mutable {
      receive_file_clip(engine, std::move(clip), std::move(peer), std::move(path));
    };
    const auto handled = co_await engine->runtime.spawn_blocking(std::move(job));
    // Nobody waits for this coroutine, so a failure of the job is logged here instead of being
    // returned.
    if (!handled) VM_LOG_WARN(log_target, "received file: {}", handled.error().full());
  });
}

}  // namespace velmoranth_core::engine
