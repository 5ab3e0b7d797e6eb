/*
 * Rebuilds a clip from a history entry and writes it to the clipboard through write_clipboard,
 * which marks the change as the engine's own. The coroutines look the entry up by id first, then
 * move it, or its text, into a job for the blocking pool, where the file reads and the clipboard
 * write happen. Files and images fail when their path is missing or cannot be used, whereas a text
 * entry always yields a clip, falling back to plain text when its formatted side file is of no
 * use.
 */
#include "engine/capture/entry_to_clipboard.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "clipboard/content_hash.hpp"
#include "clipboard/html_format.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_items.hpp"
#include "engine/history/history_rules.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "protocol/rich_text.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::engine {

namespace {

util::Error missing(const char* text) { return util::Error(util::ErrorKind::NotFound, text); }

// A formatted part is worth writing when it holds something and is no larger than a clipboard read keeps.
std::optional<std::string> usable_part(std::optional<std::string> part) {
  // The limit itself still passes; one byte more drops the part. The other part is judged
  // separately, so an oversized html leaves a good rtf in use.
  if (!part || part->size() > clipboard::max_html_fragment_bytes) return std::nullopt;
  // Trimming serves the test alone: a part that passes is returned with its surrounding white
  // space intact.
  if (util::trim_white_space(*part).empty()) return std::nullopt;
  return part;
}

clipboard::CapturedClip text_clip(const store::HistoryEntry& entry) {
  // An entry without text becomes an empty text clip here, where copy_entry_as_plain_text refuses
  // it.
  std::string text = entry.text.value_or("");
  if (!entry.rich) return clipboard::TextClip{std::move(text)};
  auto forms = protocol::load_rich_text(platform::path_from_text(*entry.rich));
  if (!forms) return clipboard::TextClip{std::move(text)};
  auto html = usable_part(std::move(forms->html));
  auto rtf = usable_part(std::move(forms->rtf));
  if (!html && !rtf) return clipboard::TextClip{std::move(text)};
  // The entry holds the plain text; the side file's own is empty.
  return clipboard::RichClip{.text = std::move(text), .html = std::move(html), .rtf = std::move(rtf)};
}

util::Result<clipboard::CapturedClip> file_clip(const store::HistoryEntry& entry) {
  if (!entry.path) return missing("파일 경로 없음");
  std::filesystem::path path = platform::path_from_text(*entry.path);
  // Checked before the clip is built, so that a path that has gone leaves the present clipboard
  // content in place instead of replacing it with a dead file reference.
  if (!path_queryable(path)) return missing("파일이 더 이상 없습니다");
  return clipboard::CapturedClip(clipboard::FilesClip{{std::move(path)}});
}

util::Result<clipboard::CapturedClip> image_clip(const store::HistoryEntry& entry) {
  if (!entry.path) return missing("이미지 파일 없음");
  auto bytes = platform::read_file(platform::path_from_text(*entry.path));
  if (!bytes) return std::move(bytes).error().context("이미지를 읽을 수 없습니다");
  media::EncodedImage image{.mime = entry.mime.value_or("image/png"),
                            .bytes = std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
  return clipboard::CapturedClip(clipboard::ImageClip{std::move(image)});
}

}  // namespace

util::Result<clipboard::CapturedClip> clip_of_entry(const store::HistoryEntry& entry) {
  switch (entry.kind) {
    case store::ClipKind::File: return file_clip(entry);
    case store::ClipKind::Image: return image_clip(entry);
    case store::ClipKind::Text: break;
  }
  // Text leaves the switch by break and is handled here, so the function has a return value on
  // every path, even for a kind value outside the enumeration.
  return text_clip(entry);
}

util::Status clipboard_write_task(const Engine& engine, const store::HistoryEntry& entry) {
  VM_TRY(const clipboard::CapturedClip clip, clip_of_entry(entry));
  // Hashed from the rebuilt clip rather than taken from entry.hash, so the echo state describes
  // what is really being written, for instance plain text whose side file was lost.
  return write_clipboard(engine, clip, clipboard::clip_content_hash(clip));
}

asio::awaitable<util::Status> copy_entry_to_clipboard(Engine engine, std::string id) {
  std::optional<store::HistoryEntry> entry = find_entry(engine, id);
  if (!entry) co_return missing("항목 없음");
  // Made before the co_await: g++ 12 destroys a lambda temporary inside a co_await expression twice.
  auto job = [engine, entry = std::move(*entry)] { return clipboard_write_task(engine, entry); };
  co_return co_await engine->runtime.spawn_blocking(std::move(job));
}

asio::awaitable<util::Status> copy_entry_as_plain_text(Engine engine, std::string id) {
  std::optional<store::HistoryEntry> entry = find_entry(engine, id);
  if (!entry) co_return missing("항목 없음");
  // Tests for the presence of text, not for the entry's kind.
  if (!entry->text) co_return util::Error(util::ErrorKind::InvalidInput, "텍스트가 아닙니다");
  auto job = [engine, text = std::move(*entry->text)] {
    // The lambda is not mutable, so its captured text is const and is copied into the clip.
    const clipboard::CapturedClip clip = clipboard::TextClip{text};
    return write_clipboard(engine, clip, clipboard::clip_content_hash(clip));
  };
  co_return co_await engine->runtime.spawn_blocking(std::move(job));
}

}  // namespace velmoranth_core::engine
