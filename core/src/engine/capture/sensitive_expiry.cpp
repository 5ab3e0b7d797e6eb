/*
 * Removes sensitive history entries once their lifetime is over and empties the clipboard if it
 * still holds their content. A new entry gets a coroutine that sleeps, then changes the history,
 * then clears the clipboard on the blocking pool. At engine start one pass over the stored history
 * sorts the entries into those that leave now and those that get such a coroutine for their
 * remaining time.
 */
#include "engine/capture/sensitive_expiry.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "clipboard/content_hash.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "util/time.hpp"

namespace velmoranth_core::engine {

namespace {

// Runs the clipboard step on the blocking pool and waits for it.
asio::awaitable<void> clear_clipboard_blocking(Engine engine, std::vector<std::string> hashes) {
  // Made before the co_await: g++ 12 destroys a lambda temporary inside a co_await expression twice.
  auto job = [engine, hashes = std::move(hashes)] { clear_expired_clipboard(engine, hashes); };
  static_cast<void>(co_await engine->runtime.spawn_blocking(std::move(job)));
}

// Filled inside the history change at start and acted on after it returns, so that coroutines are
// spawned outside the callback.
struct StartExpiry {
  std::vector<std::string> expiredHashes;
  struct Timer {
    std::string id;
    std::string hash;
    runtime::Clock::Duration left{};
  };
  std::vector<Timer> timers;
};

std::int64_t lifetime_ms(runtime::Clock::Duration lifetime) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count();
}

}  // namespace

asio::awaitable<void> sensitive_expiry_task(Engine engine, std::string id, std::vector<std::string> hashes,
                                            runtime::Clock::Duration lifetime) {
  co_await engine->clock.sleep_for(lifetime);
  // Set from inside the callback. It stays false when the entry is already gone, and so the
  // clipboard is still checked in that case.
  bool pinned = false;
  change_history(engine, [&](EngineState& state) {
    HistoryChange done;
    const auto found = std::ranges::find(state.history, id, &store::HistoryEntry::id);
    if (found == state.history.end()) return done;
    // The pin as it is now counts, whatever it was when the entry was made.
    pinned = found->pinned;
    if (pinned) return done;
    // Copies the entry into the change's list of removed entries before the erase below destroys
    // it.
    for (const auto& entry : state.history) {
      if (entry.id == id) done.removed.push_back(entry);
    }
    std::erase_if(state.history, [&](const store::HistoryEntry& entry) { return entry.id == id; });
    done.changed = true;
    return done;
  });
  if (pinned) co_return;
  co_await clear_clipboard_blocking(engine, std::move(hashes));
}

void spawn_sensitive_expiry(const Engine& engine, std::string id, std::vector<std::string> hashes) {
  engine->runtime.spawn(
      sensitive_expiry_task(engine, std::move(id), std::move(hashes), engine->config.sensitiveTtl));
}

void clear_expired_clipboard(const Engine& engine, const std::vector<std::string>& hashes) {
  auto content = engine->clipboard->read();
  if (!content || !content->has_value()) return;
  // Compares the content as it is now, so something copied during the wait does not match and
  // stays.
  if (std::ranges::find(hashes, clipboard::clip_content_hash(**content)) == hashes.end()) return;
  const clipboard::CapturedClip empty = clipboard::TextClip{};
  static_cast<void>(write_clipboard(engine, empty, clipboard::clip_content_hash(empty)));
}

void expire_sensitive_at_start(const Engine& engine) {
  const runtime::Clock::Duration lifetime = engine->config.sensitiveTtl;
  const std::int64_t full_ms = lifetime_ms(lifetime);
  const std::int64_t now_ms = engine->clock.wall_ms();
  StartExpiry found;
  change_history(engine, [&](EngineState& state) {
    HistoryChange done;
    // Returns before anything is moved out of the history, leaving it whole; with nothing
    // collected, the code after the callback starts no coroutine.
    if (!state.config.settings.expireSensitive) return done;
    std::vector<store::HistoryEntry> kept;
    for (auto& entry : state.history) {
      // Saturating steps keep an extreme stored time from overflowing. With an entry time of
      // 1,000,000, a lifetime of 60,000 and a present time of 1,045,000, 15,000 ms are left.
      const std::int64_t left_ms = util::saturating_sub(util::saturating_add(entry.ts, full_ms), now_ms);
      // Pinned entries get a timer too, because the pin is looked at when the timer ends and may
      // be gone by then.
      if (entry.sensitive && left_ms > 0) {
        // An entry stamped ahead of this clock would otherwise outlive its lifetime from now.
        const runtime::Clock::Duration left =
            left_ms >= full_ms ? lifetime : std::chrono::milliseconds(left_ms);
        found.timers.push_back({.id = entry.id, .hash = entry.hash, .left = left});
      } else if (entry.sensitive && !entry.pinned) {
        found.expiredHashes.push_back(entry.hash);
        done.removed.push_back(std::move(entry));
        // The entry has just been moved from, so it must not reach the push into the kept list
        // below.
        continue;
      }
      kept.push_back(std::move(entry));
    }
    state.history = std::move(kept);
    // Timers alone do not count as a change: the kept list then holds the same entries in the same
    // order.
    done.changed = !done.removed.empty();
    return done;
  });
  for (auto& timer : found.timers) {
    std::vector<std::string> hashes{std::move(timer.hash)};
    engine->runtime.spawn(sensitive_expiry_task(engine, std::move(timer.id), std::move(hashes), timer.left));
  }
  if (!found.expiredHashes.empty()) {
    engine->runtime.spawn(clear_clipboard_blocking(engine, std::move(found.expiredHashes)));
  }
}

}  // namespace velmoranth_core::engine
