/*
 * Applies pins from a paired peer to a small history and checks both the entries and the signals
 * that follow a change. A pin finds its entry by hash; when no entry matches, the text sent along
 * may become a new one. The tests then confirm that the history revision and the two wake-ups, for
 * saving and for the snapshot, agree on whether anything changed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/history/remote_pin.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::engine::apply_remote_pin;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::store::HistoryEntry;

std::vector<HistoryEntry> history(const Engine& engine) {
  return engine.with_state([](const EngineState& state) { return state.history; });
}

class RemotePin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
    HistoryEntry image;
    image.id = "image";
    image.kind = vm::store::ClipKind::Image;
    image.hash = "image-hash";
    HistoryEntry text;
    text.id = "text";
    text.text = "hello";
    text.hash = "text-hash";
    // The text comes first and the image second, which is why the tests look for the image at
    // index 1. Placing the entries directly is not counted as a change: the tests still expect the
    // revision to be 1 afterwards.
    engine->with_state([&](EngineState& state) { state.history = {text, image}; });
  }

  // Whether the pin counted as a history change: the revision moved and both notifiers were woken.
  bool changed_history(std::uint64_t& rev) {
    const bool saver = harness.take_wakeup((*engine)->historySaveNotify);
    const bool snapshot = harness.take_wakeup((*engine)->snapshotNotify);
    const std::uint64_t now = (*engine)->historyRev.load();
    // The step has to be exactly one; a pin that raised the revision twice would not pass as a
    // single change.
    const bool moved = now == rev + 1;
    EXPECT_EQ(saver, moved);
    EXPECT_EQ(snapshot, moved);
    rev = now;
    return moved;
  }

  EngineHarness harness;
  std::optional<Engine> engine;
  vm::store::PairedPeer peer = paired_peer("peer-1", "Laptop");
};

TEST_F(RemotePin, PinsTheEntryWithTheHashOfAnyKindAndCountsARepeatAsAChange) {
  std::uint64_t rev = 1;
  apply_remote_pin(*engine, peer, "image-hash", std::nullopt, true);
  EXPECT_TRUE(history(*engine).at(1).pinned);
  EXPECT_TRUE(changed_history(rev));

  // The hash is known, so the text is ignored and no third entry appears. The entry was pinned
  // already, yet the revision goes from 2 to 3.
  apply_remote_pin(*engine, peer, "image-hash", "ignored text", true);
  EXPECT_TRUE(changed_history(rev));
  EXPECT_EQ(history(*engine).size(), 2u);

  apply_remote_pin(*engine, peer, "image-hash", std::nullopt, false);
  EXPECT_FALSE(history(*engine).at(1).pinned);
  EXPECT_TRUE(changed_history(rev));
}

TEST_F(RemotePin, APinWithTextForAnUnknownHashAddsAPinnedEntryOfThePeer) {
  std::uint64_t rev = 1;
  apply_remote_pin(*engine, peer, "unknown-hash", "meeting at noon", true);
  const auto after = history(*engine);
  ASSERT_EQ(after.size(), 3u);
  // Searched by text, so the test does not depend on where in the list the new entry is placed.
  const auto added =
      std::ranges::find(after, std::optional<std::string>("meeting at noon"), &HistoryEntry::text);
  ASSERT_NE(added, after.end());
  EXPECT_TRUE(added->pinned);
  // The peer that sent the pin is recorded as the entry's source.
  EXPECT_EQ(added->sourceId, "peer-1");
  EXPECT_EQ(added->sourceName, "Laptop");
  EXPECT_EQ(added->sourcePlatform, "macos");
  EXPECT_TRUE(changed_history(rev));
}

TEST_F(RemotePin, LeavesTheHistoryAloneForAnUnknownHashWithoutAPinnableText) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool pinned;
  };
  // An unpin has no entry to act on, a pin without text has nothing to build one from, and a
  // one-time code is recognised and not kept even though a pin was asked for.
  for (const Case& c :
       {Case{"an unpin", "meeting at noon", false}, Case{"a pin without text", std::nullopt, true},
        Case{"a one-time code", "123456", true}}) {
    SCOPED_TRACE(c.name);
    // Read afresh for each case, as all three share one engine and its history must stay at two
    // entries throughout.
    std::uint64_t rev = (*engine)->historyRev.load();
    apply_remote_pin(*engine, peer, "unknown-hash", c.text, c.pinned);
    EXPECT_EQ(history(*engine).size(), 2u);
    EXPECT_FALSE(changed_history(rev));
  }
}

}  // namespace
