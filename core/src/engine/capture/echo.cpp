/*
 * Answers whether a content key matches one recorded lately, and keeps the ring of those keys
 * bounded by age and by count. Lookups skip aged entries without removing them; a push clears them
 * out. The two ring functions take the time from their caller and do no locking, while
 * remember_echo reads the clock and joins both under one hold of the echo lock.
 */
#include "engine/capture/echo.hpp"

#include <bit>
#include <cmath>
#include <utility>

#include "engine/engine.hpp"

namespace velmoranth_core::engine {

namespace {

bool counts_at(const EchoEntry& entry, runtime::Clock::Instant now) { return now - entry.at < echo_max_age; }

bool same_picture(const media::ImageFingerprint& seen, const media::ImageFingerprint& key) {
  if (std::popcount(seen.hash ^ key.hash) > echo_max_hash_distance) return false;
  // A quotient that is no number (0 / 0) fails the comparison, so it never matches.
  return std::fabs(std::log(seen.aspect / key.aspect)) < echo_max_log_aspect_ratio;
}

bool matches(const EchoKey& seen, const EchoKey& key) {
  // Keys of different kinds never match, and the std::get calls below would throw without this
  // test.
  if (seen.index() != key.index()) return false;
  if (const auto* text = std::get_if<std::string>(&key)) return std::get<std::string>(seen) == *text;
  return same_picture(std::get<media::ImageFingerprint>(seen), std::get<media::ImageFingerprint>(key));
}

}  // namespace

bool echo_ring_contains(const std::deque<EchoEntry>& ring, const EchoKey& key, runtime::Clock::Instant now) {
  for (const EchoEntry& entry : ring) {
    if (counts_at(entry, now) && matches(entry.key, key)) return true;
  }
  return false;
}

void echo_ring_push(std::deque<EchoEntry>& ring, EchoKey key, runtime::Clock::Instant now) {
  std::erase_if(ring, [&](const EchoEntry& entry) { return !counts_at(entry, now); });
  ring.push_back(EchoEntry{.key = std::move(key), .at = now});
  while (ring.size() > echo_ring_size) ring.pop_front();
}

bool remember_echo(const Engine& engine, EchoKey key) {
  const runtime::Clock::Instant now = engine->clock.now();
  return engine.with_echo([&](EchoState& echo) {
    // Test and push share one hold of the lock, so of two threads bringing the same new key just
    // one gets false. A hit leaves the old stamp as it is, so repeats do not prolong the echo.
    if (echo_ring_contains(echo.recent, key, now)) return true;
    echo_ring_push(echo.recent, std::move(key), now);
    return false;
  });
}

}  // namespace velmoranth_core::engine
