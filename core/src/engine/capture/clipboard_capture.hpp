#pragma once

// Sending what is on the clipboard now, by hand: the main window's send button and the tray's send item.

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

#include "clipboard/captured_clip.hpp"
#include "engine/engine_state.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// The form of a clip the echo ring knows: a text by its content hash `hash`, a picture by its fingerprint.
// Files have none, nor has a picture that cannot be decoded.
std::optional<EchoKey> clip_echo_key(const clipboard::CapturedClip& clip, const std::string& hash);

// Reads the clipboard, records its content as the program's own latest (its hash, the time now and its echo
// key; the change counter stays), then ingests it sent to every paired peer, pause and excluded programs
// notwithstanding for the capture itself. "클립보드가 비어 있습니다" when nothing usable is on it, which
// records nothing; the read's error when the read fails. Blocks: for the blocking pool.
util::Status capture_clipboard_task(const Engine& engine);

// capture_clipboard_task on the blocking pool, awaited.
asio::awaitable<util::Status> send_captured_clip(Engine engine);

}  // namespace velmoranth_core::engine
