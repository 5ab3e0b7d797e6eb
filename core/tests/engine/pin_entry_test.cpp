/*
 * Checks what pinning, unpinning and cancelling do to the engine's state and which messages go out
 * to peers. The fixture puts one text and one image in the history and two peers in the config,
 * both just seen, of which one lists the history capability. The tests change entries through the
 * engine's functions, let the started tasks finish and then read the requests recorded by the
 * harness's network.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/sending/pin_entry.hpp"
#include "engine/receiving/transfers.hpp"
#include "protocol/hello.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using vm::engine::EngineState;
using vm::protocol::SecureMsg;
using vm::store::HistoryEntry;

// Builds an entry whose hash follows from its id: "text" gets "hash-text", which the expected pin
// messages spell out. An image gets no text.
HistoryEntry entry_of(std::string id, vm::store::ClipKind kind, bool pinned = false) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.kind = kind;
  entry.text = kind == vm::store::ClipKind::Text ? std::optional<std::string>("words") : std::nullopt;
  // Reads the id from the entry, since the parameter was moved from above.
  entry.hash = "hash-" + entry.id;
  entry.pinned = pinned;
  return entry;
}

class PinEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
    engine->with_state([&](EngineState& state) {
      // The order matters: the image is last, which makes it the older entry and the one that the
      // limit test reaches through back().
      state.history = {entry_of("text", vm::store::ClipKind::Text), entry_of("image", vm::store::ClipKind::Image)};
      // One online peer that shares history, one online that does not.
      for (const auto& [id, caps] : {std::pair{"peer-h", std::vector<std::string>{"history"}},
                                     std::pair{"peer-x", std::vector<std::string>{}}}) {
        auto peer = velmoranth_test::paired_peer(id);
        peer.lastIp = "127.0.0.1";
        peer.lastPort = 42901;
        state.config.peers.push_back(peer);
        vm::engine::DeviceState device;
        device.id = id;
        device.caps = caps;
        // Stamped with the harness's clock, so both peers count as online without any probe.
        device.lastSeen = harness.clock.now();
        state.devices[id] = device;
      }
    });
  }
  // The messages sent since the harness was made. It waits for the running tasks first, because
  // pins go out in tasks of their own and might not be recorded yet.
  std::vector<SecureMsg> sent() {
    EXPECT_TRUE(harness.runtime.settle());
    std::vector<SecureMsg> messages;
    for (const auto& request : harness.network->requests()) messages.push_back(request.message);
    return messages;
  }

  // Declared before the engine so that it is destroyed after it.
  velmoranth_test::EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
};

TEST_F(PinEntryTest, PinningTellsThePeersThatShareHistoryWithTheTextOfTextsOnly) {
  const auto revision = (*engine)->historyRev.load();
  ASSERT_TRUE(vm::engine::set_pinned(*engine, "text", true));
  ASSERT_TRUE(vm::engine::set_pinned(*engine, "text", true)) << "pinned again";
  ASSERT_TRUE(vm::engine::set_pinned(*engine, "image", true));
  // Three calls, three steps: pinning an entry that is already pinned still raises the revision,
  // and it is also sent again.
  EXPECT_EQ((*engine)->historyRev.load(), revision + 3);
  const SecureMsg text_pin{SecureMsg::Pin{.hash = "hash-text", .text = "words", .pinned = true}};
  // An image is announced by its hash alone.
  const SecureMsg image_pin{SecureMsg::Pin{.hash = "hash-image", .text = std::nullopt, .pinned = true}};
  // One task per message, in any order.
  const std::vector<SecureMsg> expected{text_pin, text_pin, image_pin};
  const auto messages = sent();
  // Compares without regard to order but with duplicates counted, and this form also fails when
  // the lengths differ, so a fourth message would be noticed.
  EXPECT_TRUE(std::is_permutation(messages.begin(), messages.end(), expected.begin(), expected.end()));
  // The peer without the history capability is online too, so its absence here comes from its
  // capabilities.
  for (const auto& request : harness.network->requests()) EXPECT_EQ(request.target.peer.id, "peer-h");
}

TEST_F(PinEntryTest, AnUnknownIdChangesNothingAndUnpinningAppliesTheLimit) {
  const auto revision = (*engine)->historyRev.load();
  const auto missing = vm::engine::set_pinned(*engine, "nope", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outer(), "항목 없음");
  // A failed call leaves the revision alone, and nothing is sent for it either.
  EXPECT_EQ((*engine)->historyRev.load(), revision);
  EXPECT_TRUE(sent().empty());

  // With a limit of one unpinned entry, unpinning the older pinned entry pushes it beyond the limit.
  engine->with_state([](EngineState& state) {
    state.config.settings.historyLimit = 1;
    // Set directly in the state rather than through set_pinned, so that no limit is applied before
    // the call under test.
    state.history.back().pinned = true;
  });
  // With the pin gone there are two unpinned entries for one place: the text comes first and
  // stays, the image is dropped.
  ASSERT_TRUE(vm::engine::set_pinned(*engine, "image", false));
  const auto ids = engine->with_state([](const EngineState& state) {
    std::vector<std::string> ids;
    for (const auto& entry : state.history) ids.push_back(entry.id);
    return ids;
  });
  EXPECT_EQ(ids, std::vector<std::string>{"text"});
}

TEST_F(PinEntryTest, CancellingATransferTakesItsRowAtOnceAndLeavesTheIdForItsLoopOnlyWhenOneRuns) {
  // Puts a row in the transfer table; that row is what makes the first cancel leave a mark.
  vm::engine::update_transfers(*engine, vm::engine::TransferInfo{.id = "t1", .name = "a", .deviceName = "b",
                                                                 .direction = vm::engine::TransferDirection::Send,
                                                                 .done = 0, .total = 9});
  vm::engine::cancel_transfer(*engine, "t1");
  // Finds no row any more. It neither fails nor takes back the mark left by the first call.
  vm::engine::cancel_transfer(*engine, "t1");
  EXPECT_TRUE(engine->with_state([](const EngineState& state) { return state.transfers.empty(); }));
  // Stands for the transfer's loop asking whether it should stop; asking uses up the mark.
  EXPECT_TRUE(vm::engine::take_cancelled(*engine, "t1"));
  EXPECT_FALSE(vm::engine::take_cancelled(*engine, "t1")) << "consumed by the first loop that looks";
  // Without a row no mark is kept, so an id that no loop will ask about does not stay behind.
  vm::engine::cancel_transfer(*engine, "unknown");
  EXPECT_FALSE(vm::engine::take_cancelled(*engine, "unknown")) << "no transfer uses it";
}

}  // namespace
