#include "engine/receiving/received_text.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "clipboard/captured_clip.hpp"
#include "clipboard/content_hash.hpp"
#include "clipboard/sensitive_text.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/capture/echo.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_insert.hpp"
#include "engine/history/local_entry_id.hpp"
#include "engine/notices.hpp"
#include "engine/receiving/receive_policy.hpp"
#include "engine/capture/sensitive_expiry.hpp"
#include "protocol/rich_text.hpp"
#include "util/log.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::engine {

namespace {

// A part is kept as it came, white space included, when it is present, not only white space and not
// longer than the limit.
std::optional<std::string> kept_rich_part(std::optional<std::string> part) {
  if (!part || part->size() > max_rich_part_bytes || util::trim_white_space(*part).empty())
    return std::nullopt;
  return part;
}

}  // namespace

void receive_text(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer) {
  // The text is held once, moved from the message into the clip and on into the entry: a received text may
  // be as large as a frame.
  std::string text = std::move(clip.text).value_or("");
  auto html = kept_rich_part(std::move(clip.html));
  auto rtf = kept_rich_part(std::move(clip.rtf));
  const bool rich = html || rtf;
  clipboard::CapturedClip value = rich ? clipboard::CapturedClip(clipboard::RichClip{std::move(text), html, rtf})
                                       : clipboard::CapturedClip(clipboard::TextClip{std::move(text)});
  const std::string key = clipboard::clip_content_hash(value);

  // The same content arriving again (from any peer, plain or rich) within the echo window is dropped.
  if (remember_echo(engine, key)) return;
  if (clip.backlog && find_history_entry(engine, store::ClipKind::Text, key)) return;

  if (should_apply_received(engine, clip.ts, clip.backlog, store::ClipKind::Text)) {
    if (const auto written = write_clipboard(engine, value, key); !written)
      VM_LOG_WARN(log_target, "clipboard write: {}", written.error().full());
    // A later backlog clip may replace this content only when it is newer than the clip, not than now.
    if (clip.backlog) engine.with_echo([&](EchoState& echo) { echo.lastChangeMs = clip.ts; });
  }
  text = rich ? std::move(std::get<clipboard::RichClip>(value).text)
              : std::move(std::get<clipboard::TextClip>(value).text);

  store::HistoryEntry entry = history_entry_from_clip(clip, peer, engine->clock.wall_ms());
  entry.id = local_entry_id(engine, std::move(entry.id));
  entry.size = text.size();
  entry.sensitive = clip.sensitive || clipboard::looks_sensitive(text);
  if (!entry.sensitive && rich) {
    entry.rich = protocol::save_rich_text(engine->mediaDir, entry.id,
                                          protocol::RichText{{}, std::move(html), std::move(rtf)});
  }
  entry.text = std::move(text);
  entry.hash = key;

  if (entry.sensitive) {
    const bool expire =
        engine.with_state([](const EngineState& state) { return state.config.settings.expireSensitive; });
    if (expire) spawn_sensitive_expiry(engine, entry.id, {key});
  }
  Notice notice = received_notice(entry);
  history_insert(engine, std::move(entry));
  send_notice(*engine->events, std::move(notice));
}

void spawn_receive_text(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer) {
  engine->runtime.spawn(
      [engine, clip = std::move(clip), peer = std::move(peer)]() mutable -> asio::awaitable<void> {
        auto job = [engine, clip = std::move(clip), peer = std::move(peer)]() mutable {
          receive_text(engine, std::move(clip), std::move(peer));
        };
        const auto handled = co_await engine->runtime.spawn_blocking(std::move(job));
        if (!handled) VM_LOG_WARN(log_target, "received text: {}", handled.error().full());
      });
}

}  // namespace velmoranth_core::engine
