/*
 * Carries out one manual send: the clipboard is read, hashed and keyed, the echo state is updated
 * under its lock, and then the clip is ingested as an explicit send. The coroutine moves this
 * blocking sequence onto the blocking pool. The watcher builds its keys with the same helper, so
 * both routes know one content by one key.
 */
#include "engine/capture/clipboard_capture.hpp"

#include <utility>
#include <variant>

#include "clipboard/content_hash.hpp"
#include "engine/capture/echo.hpp"
#include "engine/engine.hpp"
#include "engine/capture/ingest_clip.hpp"
#include "media/fingerprint.hpp"

namespace velmoranth_core::engine {

std::optional<EchoKey> clip_echo_key(const clipboard::CapturedClip& clip, const std::string& hash) {
  if (std::holds_alternative<clipboard::TextClip>(clip) ||
      std::holds_alternative<clipboard::RichClip>(clip)) {
    return EchoKey(hash);
  }
  if (const auto* image = std::get_if<clipboard::ImageClip>(&clip)) {
    if (auto fingerprint = media::image_fingerprint(image->image)) return EchoKey(*fingerprint);
  }
  return std::nullopt;
}

util::Status capture_clipboard_task(const Engine& engine) {
  VM_TRY(std::optional<clipboard::CapturedClip> read, engine->clipboard->read());
  if (!read) return util::Error(util::ErrorKind::NotFound, "클립보드가 비어 있습니다");
  clipboard::CapturedClip clip = std::move(*read);
  std::string hash = clipboard::clip_content_hash(clip);
  std::optional<EchoKey> key = clip_echo_key(clip, hash);
  const std::int64_t now_ms = engine->clock.wall_ms();
  const runtime::Clock::Instant now = engine->clock.now();
  // The content counts as written by the program now: the watcher and the receive rules treat it so.
  engine.with_echo([&](EchoState& echo) {
    // Copied, not moved, because ingest_clip still needs the hash below. Recording comes before
    // ingesting, so a watcher pass that meets this content from here on finds lastHash equal and
    // stops.
    echo.lastHash = hash;
    echo.lastChangeMs = now_ms;
    // Pushed without asking echo_ring_contains first, unlike remember_echo: a manual send goes
    // ahead even for content that is an echo.
    if (key) echo_ring_push(echo.recent, std::move(*key), now);
  });
  return ingest_clip(engine, std::move(clip), std::move(hash), true, false);
}

asio::awaitable<util::Status> send_captured_clip(Engine engine) {
  // Made before the co_await: g++ 12 destroys a lambda temporary inside a co_await expression twice.
  auto job = [engine] { return capture_clipboard_task(engine); };
  co_return co_await engine->runtime.spawn_blocking(std::move(job));
}

}  // namespace velmoranth_core::engine
