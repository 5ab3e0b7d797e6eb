/*
 * Checks how recently seen keys are remembered and recognised, first through the free functions
 * that search and push with an explicit time, then through remember_echo on a prepared engine with
 * the harness clock. The table tests look up a key in a ring of one entry, so a row varies either
 * the age or the pair of keys. The later tests make calls in sequence, where each result depends
 * on the entries earlier calls left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "engine/capture/echo.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using vm::engine::echo_ring_contains;
using vm::engine::echo_ring_push;
using vm::engine::EchoEntry;
using vm::engine::EchoKey;
using vm::engine::EchoState;
using vm::media::ImageFingerprint;
using Instant = vm::runtime::Clock::Instant;

// Far enough from the clock's epoch that the cases can subtract minutes without going below zero.
const Instant t0 = Instant{} + 1000h;

EchoKey text(const std::string& hash) { return EchoKey{hash}; }
EchoKey image(std::uint64_t hash, float aspect) {
  return EchoKey{ImageFingerprint{.hash = hash, .aspect = aspect}};
}

// Builds the ring directly and not with echo_ring_push, so the ageing done by a push cannot affect
// a lookup test.
std::deque<EchoEntry> ring_of(EchoKey key, Instant at) {
  return {EchoEntry{.key = std::move(key), .at = at}};
}

// The window is half open: 89.9 s still counts, 90 s does not. A later stamp has a negative age
// and so stays inside it.
TEST(EchoRing, AnEntryCountsForLessThanNinetySecondsOrWhenStampedLater) {
  const struct {
    const char* name;
    Instant pushed;
    bool counts;
  } cases[] = {
      {"just pushed", t0, true},
      {"89.9 s old", t0 - 89'900ms, true},
      {"exactly 90 s old", t0 - 90s, false},
      {"older", t0 - 5min, false},
      {"stamped later than now", t0 + 10min, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo_ring_contains(ring_of(text("abc"), c.pushed), text("abc"), t0), c.counts);
  }
}

// Hashes may differ in up to six bits, wherever they lie: 0b111111 passes against 0, while 0xFE in
// the top byte sets seven and fails. Aspects are tried in both orders because the tolerance must
// not depend on which side is stored.
TEST(EchoRing, TextsMatchExactlyAndImagesWithinTheTolerance) {
  const struct {
    const char* name;
    EchoKey stored;
    EchoKey asked;
    bool match;
  } cases[] = {
      {"same hash text", text("abc"), text("abc"), true},
      {"other hash text", text("abc"), text("abd"), false},
      {"hash text is not a prefix match", text("abc"), text("ab"), false},
      {"identical image", image(0xF0F0, 1.5f), image(0xF0F0, 1.5f), true},
      {"6 bits apart", image(0, 1.0f), image(0b111111, 1.0f), true},
      {"7 bits apart", image(0, 1.0f), image(0b1111111, 1.0f), false},
      {"7 bits apart in the high half", image(0xFE00'0000'0000'0000, 1.0f), image(0, 1.0f), false},
      {"aspect 1.0 stored, 1.03 asked", image(1, 1.0f), image(1, 1.03f), true},
      {"aspect 1.03 stored, 1.0 asked", image(1, 1.03f), image(1, 1.0f), true},
      {"aspect 1.0 against 1.031", image(1, 1.0f), image(1, 1.031f), false},
      {"aspect 1.031 against 1.0", image(1, 1.031f), image(1, 1.0f), false},
      {"aspect 0 against 0 gives no number", image(1, 0.0f), image(1, 0.0f), false},
      {"aspect 0 against 1", image(1, 0.0f), image(1, 1.0f), false},
      {"text key against an image entry", image(1, 1.0f), text("abc"), false},
      {"image key against a text entry", text("abc"), image(1, 1.0f), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo_ring_contains(ring_of(c.stored, t0), c.asked, t0), c.match);
  }
}

TEST(EchoRing, PushDropsAgedEntriesAndKeepsTheNewest32) {
  std::deque<EchoEntry> ring;
  echo_ring_push(ring, text("ahead"), t0 + 1h);  // by a thread that read the clock later
  echo_ring_push(ring, text("aged"), t0 - 90s);
  echo_ring_push(ring, text("young"), t0 - 89s);
  // At t0 the entry "aged" is exactly 90 s old and goes, while "young" at 89 s stays.
  echo_ring_push(ring, text("now"), t0);
  std::vector<std::string> kept;
  for (const auto& entry : ring) kept.push_back(std::get<std::string>(entry.key));
  EXPECT_EQ(kept, (std::vector<std::string>{"ahead", "young", "now"}));

  ring.clear();
  // The pushes span only 32 seconds, so age removes nothing and the size limit alone drops "0".
  for (int i = 0; i < 33; ++i) echo_ring_push(ring, text(std::to_string(i)), t0 + std::chrono::seconds(i));
  ASSERT_EQ(ring.size(), 32u);
  EXPECT_EQ(std::get<std::string>(ring.front().key), "1");
  EXPECT_EQ(std::get<std::string>(ring.back().key), "32");
  EXPECT_FALSE(echo_ring_contains(ring, text("0"), t0 + 33s));
}

TEST(RememberEcho, KnowsAKeyUntilItAgesOutOnTheEnginesClock) {
  velmoranth_test::EngineHarness harness;
  auto prepared = harness.prepare();
  ASSERT_TRUE(prepared) << prepared.error().full();
  const auto& engine = *prepared;

  EXPECT_FALSE(remember_echo(engine, text("code")));
  EXPECT_TRUE(remember_echo(engine, text("code")));
  EXPECT_FALSE(remember_echo(engine, image(3, 2.0f)));
  EXPECT_TRUE(remember_echo(engine, image(7, 2.0f)));  // one bit from the picture just seen

  // Ninety seconds is the first age that no longer counts, so the same text is new again.
  ASSERT_TRUE(harness.clock.advance(90s));
  EXPECT_FALSE(remember_echo(engine, text("code")));
  // The new key's push dropped the aged ones.
  EXPECT_EQ(engine.with_echo([](const EchoState& echo) { return echo.recent.size(); }), 1u);
}

}  // namespace
