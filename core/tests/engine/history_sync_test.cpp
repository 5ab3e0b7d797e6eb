/*
 * Tests how a peer that missed some text history is caught up. The stages are tested apart:
 * finding the newest text worth sharing, choosing the peers that are due, filling a batch for one
 * of them, and sending it. What ties them together is the peer's historySyncedMs mark: entries at
 * or below it count as sent unless pinned, and it rises when a sync succeeds. The batch and
 * candidate functions work on a plain EngineState, while the sending tests run the real task
 * against a fake network and check the mark, the config file, the log and the busy set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/sending/history_sync.hpp"
#include "engine/peer_target.hpp"
#include "engine/sending/send_entry.hpp"
#include "protocol/secure.hpp"
#include "send_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::plain_entry;
using velmoranth_test::reachable_peer;
using velmoranth_test::SendFixture;
using vm::engine::EngineState;
using vm::engine::HistorySyncJob;
using vm::protocol::HistItem;
using vm::store::HistoryEntry;

// The fixed source name and platform are what the expected items carry as their last two fields.
HistoryEntry text_at(std::string id, std::int64_t ts) {
  auto entry = plain_entry(std::move(id), ts);
  entry.sourceName = "Desktop";
  entry.sourcePlatform = "windows";
  return entry;
}

// Reduces items to their times, which are unique within a test's history and so name the entries
// taken.
std::vector<std::int64_t> times_of(const std::vector<HistItem>& items) {
  std::vector<std::int64_t> times;
  for (const auto& item : items) times.push_back(item.ts);
  return times;
}

HistorySyncJob job_for(std::int64_t synced_ms, std::int64_t newest) {
  auto peer = reachable_peer("p1");
  peer.historySyncedMs = synced_ms;
  return {.peer = peer, .newest = newest};
}

TEST(HistoryBatch, TakesTheNewestTwoHundredTextEntriesSinceTheLastSync) {
  EngineState state;
  // Newest first, as the history is kept. Of 250 entries the newest 200 are those from 250 down to
  // 51.
  for (std::int64_t ts = 250; ts >= 1; --ts) state.history.push_back(text_at("e" + std::to_string(ts), ts));

  const auto batch = vm::engine::history_batch(state, job_for(0, 250));

  ASSERT_EQ(batch.items.size(), 200u);
  EXPECT_EQ(batch.items.front().ts, 250);
  EXPECT_EQ(batch.items.back().ts, 51);
  EXPECT_EQ(batch.items.front(), (HistItem{"text of e250", 250, false, "Desktop", "windows"}));
  EXPECT_EQ(batch.syncedMs, 250);
}

// Every peer refuses a frame past the limit, so a batch holds no more than one sealed message can carry; a
// text no message could carry is passed over, as if sent.
TEST(HistoryBatch, StopsBeforeTheItemThatWouldPassTheFrameLimit) {
  const std::size_t limit = vm::engine::max_sealed_plaintext;
  EngineState state;
  // One byte over the limit even before any escaping or surrounding fields.
  auto too_large = text_at("too-large", 100);
  too_large.text = std::string(limit + 1, 'x');
  // Escaped, each control character takes six bytes: this text fits as it stands but not once written.
  auto escapes_past = text_at("escapes-past", 95);
  // A fifth of the limit as it stands, but six fifths once each character is written as six bytes.
  escapes_past.text = std::string(limit / 5, '\x01');
  state.history = {too_large, escapes_past};
  for (std::int64_t ts = 90; ts >= 60; ts -= 10) {
    auto big = text_at("big-" + std::to_string(ts), ts);
    // Three such texts come to about the whole limit, and the fields around them push the message
    // past it. So the entries at 90 and 80 fit and the one at 70 ends the batch.
    big.text = std::string(limit / 3, 'a');
    state.history.push_back(big);
  }

  const auto batch = vm::engine::history_batch(state, job_for(0, 100));

  EXPECT_EQ(times_of(batch.items), (std::vector<std::int64_t>{90, 80}));
  // The mark takes the job's newest, 100, although the newest item in the batch is from 90.
  EXPECT_EQ(batch.syncedMs, 100);
  vm::protocol::SecureMsg message{vm::protocol::SecureMsg::History{.items = batch.items}};
  EXPECT_LE(vm::protocol::encode_secure_msg(message).size(), limit);

  // A third item that fits within the limit goes too: the bound is the message's size, not a rough one.
  state.history.at(4).text = std::string(limit - 2 * (limit / 3) - 400, 'b');
  EXPECT_EQ(times_of(vm::engine::history_batch(state, job_for(0, 100)).items),
            (std::vector<std::int64_t>{90, 80, 70}));
}

TEST(HistoryBatch, LeavesOutThePeersOwnSensitiveAndNonTextEntriesButAlwaysTakesPinnedOnes) {
  EngineState state;
  auto own = text_at("own", 90);
  own.sourceId = "p1";
  auto other_peer = text_at("other-peer", 80);
  other_peer.sourceId = "p2";
  auto secret = text_at("secret", 70);
  secret.sensitive = true;
  auto image = text_at("image", 60);
  image.kind = vm::store::ClipKind::Image;
  auto no_text = text_at("no-text", 55);
  no_text.text.reset();
  auto old_pinned = text_at("old-pinned", 5);
  old_pinned.pinned = true;
  auto own_pinned = text_at("own-pinned", 4);
  own_pinned.sourceId = "p1";
  own_pinned.pinned = true;
  // The peer's mark is 20, so "synced" at exactly 20 is already out. "old-pinned" at 5 lies below
  // the mark and still goes, while "own-pinned" stays out: that the entry came from this very peer
  // outweighs the pin.
  state.history = {own, other_peer, secret, image, no_text, text_at("synced", 20), old_pinned, own_pinned};

  const auto batch = vm::engine::history_batch(state, job_for(20, 90));

  EXPECT_EQ(times_of(batch.items), (std::vector<std::int64_t>{80, 5}));
  EXPECT_TRUE(batch.items.back().pinned);
  // Again the job's newest, 90, even though that entry is the peer's own and was left out.
  EXPECT_EQ(batch.syncedMs, 90);
}

TEST(HistoryBatch, AnEntryWithoutTextCountsTowardsTheLimit) {
  EngineState state;
  for (std::int64_t ts = 201; ts >= 1; --ts) {
    auto entry = text_at("e" + std::to_string(ts), ts);
    // The 200 places are taken by the entries from 201 down to 2, and the one without text is
    // dropped afterwards. That leaves 199 items, and the entry at 1 does not move up into the free
    // place.
    if (ts == 201) entry.text.reset();
    state.history.push_back(entry);
  }

  const auto batch = vm::engine::history_batch(state, job_for(0, 100));

  ASSERT_EQ(batch.items.size(), 199u);
  EXPECT_EQ(batch.items.back().ts, 2);
  // The synced time follows the newest entry taken, above the job's newest.
  EXPECT_EQ(batch.syncedMs, 201);
}

// As if a sighting had moved p1's row away from where it was confirmed.
void move_unconfirmed(EngineState& state) {
  state.addressChecks["p1"].confirmed = asio::ip::tcp::endpoint(asio::ip::make_address("10.9.9.9"), 42901);
}

TEST(HistorySyncCandidates, PicksOnlineHistoryPeersWithNothingPendingThatMissedSomething) {
  // Each setup is applied on top of a peer that qualifies, so a row differs from the first one by
  // a single condition.
  struct Case {
    const char* name;
    std::function<void(SendFixture&)> setup;
    bool picked;
  };
  const auto none = [](SendFixture&) {};
  const Case cases[] = {
      {"a qualifying peer", none, true},
      {"listed resume only", [](SendFixture& f) { f.set_caps("p1", {"resume"}); }, false},
      {"one queued item",
       [](SendFixture& f) {
         // One waiting item is enough to hold the sync back, whereas an empty queue, in a later
         // row, counts as nothing pending.
         f.set_queue("p1", {{"e1", 0}});
       },
       false},
      {"an empty queue", [](SendFixture& f) { f.set_queue("p1", {}); }, true},
      {"seen 15 s ago", [](SendFixture& f) { f.seen("p1", 15s); }, false},
      {"synced up to newest",
       [](SendFixture& f) {
         // Equal to the newest time passed in below, 100, so there is nothing this peer has
         // missed.
         f.engine->with_state([](EngineState& state) { state.config.peers[0].historySyncedMs = 100; });
       },
       false},
      {"a flush running",
       [](SendFixture& f) { f.engine->with_state([](EngineState& state) { state.busy.insert("p1"); }); },
       false},
      {"a history sync running",
       [](SendFixture& f) {
         // A history sync has a busy key of its own beside the plain peer id used by a flush.
         // Either of the two rules the peer out.
         f.engine->with_state([](EngineState& state) { state.busy.insert("history:p1"); });
       },
       false},
      {"standing at an unconfirmed address", [](SendFixture& f) { f.engine->with_state(move_unconfirmed); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f({reachable_peer("p1")});
    // 14 seconds is still online; the row that sets 15 seconds shows where that ends.
    f.seen("p1", 14s);
    f.set_caps("p1", {"resume", "history"});
    c.setup(f);

    const auto jobs = f.engine->with_state([&](const EngineState& state) {
      return vm::engine::history_sync_candidates(state, 100, f.harness.clock.now());
    });

    if (c.picked) {
      ASSERT_EQ(jobs.size(), 1u);
      EXPECT_EQ(jobs.front(), (HistorySyncJob{f.peer("p1"), 100}));
    } else {
      EXPECT_TRUE(jobs.empty());
    }
  }
}

TEST(NewestShareableText, IgnoresSensitiveAndNonTextEntriesWhateverTheirSource) {
  EngineState state;
  // An empty history gives 0.
  EXPECT_EQ(vm::engine::newest_shareable_text_ms(state), 0);
  auto secret = text_at("secret", 300);
  secret.sensitive = true;
  auto image = text_at("image", 200);
  image.kind = vm::store::ClipKind::Image;
  auto from_peer = text_at("from-peer", 50);
  from_peer.sourceId = "p1";
  state.history = {secret, image, text_at("older", 40), from_peer};
  // The latest time wins, not the first place in the list: "older" at 40 stands before "from-peer"
  // at 50. An entry that came from a peer counts here, because it may still be news to another
  // peer.
  EXPECT_EQ(vm::engine::newest_shareable_text_ms(state), 50);
}

class HistorySyncTask : public ::testing::Test {
 protected:
  // Marks the sync as running beforehand and hands the same key to the task, which has to release
  // it at the end. block_on returns once the task has finished. A failing assertion here leaves
  // only this helper, not the calling test.
  void run(std::vector<HistItem> items, std::int64_t synced_ms) {
    f.engine->with_state([](EngineState& state) { state.busy.insert("history:p1"); });
    auto target = vm::engine::peer_target(*f.engine, "p1");
    ASSERT_TRUE(target);
    f.harness.runtime.block_on(
        vm::engine::history_sync_task(*f.engine, *target, std::move(items), synced_ms, "history:p1"));
  }

  SendFixture f{{reachable_peer("p1")}};
  const std::vector<HistItem> three = {{"a", 30, false, "Desktop", "windows"},
                                       {"b", 20, true, "Desktop", "windows"},
                                       {"c", 10, false, "Desktop", "windows"}};
};

TEST_F(HistorySyncTask, RaisesTheMarkAndLogsOnceThePeerAcknowledged) {
  velmoranth_test::LogCapture logs;
  // Takes away the config file that is already there, so that one found later was written by the
  // task.
  ASSERT_TRUE(f.take_config_file());

  run(three, 500);

  ASSERT_EQ(f.network->requests().size(), 1u);
  EXPECT_EQ(f.network->requests().front().message,
            (vm::protocol::SecureMsg{vm::protocol::SecureMsg::History{three}}));
  EXPECT_EQ(logs.messages(vm::engine::log_target), std::vector<std::string>{"기록 3개를 Laptop 에 맞춤"});
  EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Info);
  // The mark becomes the time passed in, 500, and not that of the newest item, 30.
  EXPECT_EQ(f.peer("p1").historySyncedMs, 500);
  const auto saved = f.take_config_file();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->peers.at(0).historySyncedMs, 500);
  EXPECT_TRUE(f.busy().empty());
}

TEST_F(HistorySyncTask, AFailureLeavesTheMarkForALaterPass) {
  f.network->request_answer = [](const velmoranth_test::FakePeerNetwork::Request&) -> vm::util::Status {
    return vm::util::Error(vm::util::ErrorKind::Other, "전송을 취소했습니다");
  };
  velmoranth_test::LogCapture logs;
  ASSERT_TRUE(f.take_config_file());

  run(three, 500);

  EXPECT_EQ(logs.messages(vm::engine::log_target),
            std::vector<std::string>{"history to Laptop: 전송을 취소했습니다"});
  EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Debug);
  // With the mark still at 0 the same entries are due again, which is why the failure is logged at
  // debug level only.
  EXPECT_EQ(f.peer("p1").historySyncedMs, 0);
  EXPECT_FALSE(f.take_config_file());
  // The busy key is released after a failure too; left in place it would keep the peer from being
  // picked again.
  EXPECT_TRUE(f.busy().empty());
}

// A clear ack from where the device has not been confirmed may be a forger's: the entries stay due.
TEST_F(HistorySyncTask, AnAcknowledgementFromAnUnconfirmedAddressLeavesTheMark) {
  f.engine->with_state(move_unconfirmed);
  velmoranth_test::LogCapture logs;
  ASSERT_TRUE(f.take_config_file());

  run(three, 500);

  // The request does go out and is answered; it is the address that keeps the mark from rising.
  ASSERT_EQ(f.network->requests().size(), 1u);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Debug);
  EXPECT_EQ(f.peer("p1").historySyncedMs, 0);
  EXPECT_FALSE(f.take_config_file());
  EXPECT_TRUE(f.busy().empty());
}

TEST(SetHistorySynced, OnlyEverRaisesTheMark) {
  SendFixture f({reachable_peer("p1")});
  vm::engine::set_history_synced(*f.engine, "p1", 100);
  ASSERT_TRUE(f.take_config_file());

  // An equal value is no rise either. None of these calls may write the config file.
  for (const std::int64_t lower_or_equal : {100, 99, -5}) {
    vm::engine::set_history_synced(*f.engine, "p1", lower_or_equal);
    EXPECT_EQ(f.peer("p1").historySyncedMs, 100);
    EXPECT_FALSE(f.take_config_file()) << lower_or_equal;
  }
  // A peer that is not in the configuration is ignored, again without a write.
  vm::engine::set_history_synced(*f.engine, "stranger", 1000);
  EXPECT_FALSE(f.take_config_file());
}

}  // namespace
