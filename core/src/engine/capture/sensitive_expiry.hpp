#pragma once

// Entries marked sensitive (one-time codes) leave the history after the engine's sensitive-entry lifetime
// unless the user pinned them, and the clipboard is emptied when it still holds that content.

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "runtime/clock.hpp"

namespace velmoranth_core::engine {

class Engine;

// Waits `lifetime` on the engine's clock, then removes the entry unless it is pinned by then, and empties
// the clipboard when it still holds content with one of these hashes (also when the entry was already gone).
// A copied link that was cleaned has two: the clipboard may hold either text. Nothing cancels it, and turning
// the setting off later does not stop it.
asio::awaitable<void> sensitive_expiry_task(Engine engine, std::string id, std::vector<std::string> hashes,
                                            runtime::Clock::Duration lifetime);

// Starts the timer of a new sensitive entry with the start record's lifetime and returns at once. Callers
// start it only while the expiry setting is on.
void spawn_sensitive_expiry(const Engine& engine, std::string id, std::vector<std::string> hashes);

// Replaces the clipboard's content with an empty text, as the engine's own write, when its hash is one of
// `hashes`; content copied since, a read error or an empty clipboard is left alone. Blocks.
void clear_expired_clipboard(const Engine& engine, const std::vector<std::string>& hashes);

// For engine start while the expiry setting is on: timers do not outlive the process, so each sensitive
// entry's lifetime is counted again from its own time. Unpinned entries already past it leave now (the
// clipboard is emptied once for them, as a code may still be there after a quick restart); every other
// sensitive entry gets a timer for the time it has left, at most the whole lifetime.
void expire_sensitive_at_start(const Engine& engine);

}  // namespace velmoranth_core::engine
