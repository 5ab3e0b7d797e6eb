/*
 * Checks when the send scheduler hands queued clips and history batches to a paired peer, and what
 * it leaves in the queue, the busy set and the files. The SendScheduler tests run the endless loop
 * on a clock the test moves by hand, so each send can be pinned to a second. The SchedulerPass
 * tests call a single pass directly and then settle the runtime, because the pass only spawns the
 * tasks that do the network calls. State is put into the engine before the pass that should see
 * it, and the scripted network records what went out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/devices/peer_ops.hpp"
#include "engine/sending/send_scheduler.hpp"
#include "send_fixture.hpp"
#include "store/outbox.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::plain_entry;
using velmoranth_test::reachable_peer;
using velmoranth_test::SendFixture;
using vm::engine::EngineState;
using vm::store::OutItem;

// Wall time in milliseconds from which item ages are counted back. It has to agree with the
// harness clock: if that clock stood twelve hours ahead, even the items of outbox_of would be
// dropped as too old.
constexpr std::int64_t kSchedulerNow = 1'700'000'000'000;

// Items one second old, far below the twelve hour limit, in the order given, which is also the
// order a flush sends them in.
std::vector<OutItem> outbox_of(std::initializer_list<const char*> ids) {
  std::vector<OutItem> items;
  for (const char* id : ids) items.push_back({id, kSchedulerNow - 1000});
  return items;
}

// Replaces the history in memory only. The items of outbox_of carry just an id and a time, so the
// entry to send has to be found here under the same id.
void fill_history(SendFixture& f, std::vector<vm::store::HistoryEntry> history) {
  f.engine->with_state([&](EngineState& state) { state.history = std::move(history); });
}

TEST(SendScheduler, RunsEveryFourSecondsAndLeavesABusyPeerAlone) {
  SendFixture f({reachable_peer("p1")});
  fill_history(f, {plain_entry("a"), plain_entry("b"), plain_entry("c")});
  f.set_queue("p1", outbox_of({"a", "b", "c"}));
  f.seen("p1", 2s);
  // Keeps the first send unfinished, so that the busy key can be seen and the pass at 8 s meets a
  // flush still under way.
  f.network->hold();
  f.harness.runtime.spawn(vm::engine::sync_scheduler_loop(*f.engine));

  // The loop waits a full period before its first pass: nothing goes out at 3.999 s although the
  // peer is online and has a queue.
  ASSERT_TRUE(f.harness.clock.advance(3999ms));
  EXPECT_TRUE(f.network->sends().empty());
  ASSERT_TRUE(f.harness.clock.advance(1ms));
  EXPECT_EQ(f.sent_ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(f.busy(), std::set<std::string>{"p1"});

  // The flush is still on its first item: the next pass starts nothing more for the peer.
  ASSERT_TRUE(f.harness.clock.advance(4s));
  EXPECT_EQ(f.sent_ids(), std::vector<std::string>{"a"});

  // The clock stands still from here, so "b" and "c" are sent by the flush that began with "a",
  // not by a later pass. Once the last item is gone the peer's list leaves the map, hence nullopt
  // rather than an empty list.
  f.network->release();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.sent_ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.queued("p1"), std::nullopt);
  EXPECT_TRUE(f.busy().empty());
}

TEST(SendScheduler, WakesAtOnceWhenAPeerWithQueuedItemsIsSighted) {
  SendFixture f({reachable_peer("p1")});
  fill_history(f, {plain_entry("a")});
  f.set_queue("p1", outbox_of({"a"}));
  // At the pass at 4 s the sighting is 20 s old and the peer counts as offline. In the test above
  // it was 6 s old at that point and the peer was served.
  f.seen("p1", 16s);
  f.harness.runtime.spawn(vm::engine::sync_scheduler_loop(*f.engine));

  ASSERT_TRUE(f.harness.clock.advance(4s));
  EXPECT_TRUE(f.network->sends().empty());

  // The clock now stands at 5 s, three seconds before the next regular pass, so a send after the
  // sighting can only come from the wake-up.
  ASSERT_TRUE(f.harness.clock.advance(1s));
  vm::engine::upsert_device(*f.engine, {"p1", "Laptop", "windows", std::nullopt, 42901},
                            asio::ip::make_address("127.0.0.1"), vm::engine::SightingSource::Announced);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.sent_ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(f.queued("p1"), std::nullopt);
}

TEST(SendScheduler, RunsFromEngineStart) {
  // Uses the bare harness because SendFixture only prepares an engine. Here start() has to read
  // the files and launch the loop by itself.
  velmoranth_test::EngineHarness harness;
  vm::store::Config stored;
  stored.deviceId = "self";
  stored.peers = {reachable_peer("p1")};
  harness.write_config(stored);
  ASSERT_TRUE(vm::store::write_history_file(harness.data_dir(), {plain_entry("a")}));
  ASSERT_TRUE(vm::store::write_outbox_file(harness.data_dir(), {{"p1", outbox_of({"a"})}}));
  auto network = harness.network;
  auto engine = harness.start();
  ASSERT_TRUE(engine) << engine.error().full();

  vm::engine::upsert_device(*engine, {"p1", "Laptop", "windows", std::nullopt, 42901},
                            asio::ip::make_address("127.0.0.1"), vm::engine::SightingSource::Announced);
  // The clock is not advanced, so the sighting alone triggers the send.
  ASSERT_TRUE(harness.runtime.settle());

  ASSERT_EQ(network->sends().size(), 1u);
  EXPECT_EQ(network->sends().front().entry.id, "a");
  EXPECT_TRUE(network->sends().front().backlog);
}

TEST(SendScheduler, AFailedPassIsLoggedAndTheNextOneRuns) {
  SendFixture f({reachable_peer("p1")});
  fill_history(f, {plain_entry("a")});
  f.set_queue("p1", outbox_of({"a"}));
  f.seen("p1", 1s);
  f.harness.runtime.spawn(vm::engine::sync_scheduler_loop(*f.engine));
  // Lets the loop reach its sleep first, so that the one failing clock reading set below falls
  // into the pass.
  ASSERT_TRUE(f.settle());
  velmoranth_test::LogCapture logs;

  f.harness.faults.fail_readings(1);
  ASSERT_TRUE(f.harness.clock.advance(4s));
  EXPECT_TRUE(f.network->sends().empty());
  EXPECT_EQ(logs.messages(vm::engine::log_target),
            std::vector<std::string>{"send scheduler: the clock failed"});
  EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Error);

  // The failed pass neither ended the loop nor touched the queue: the item goes out one period
  // later, at 8 s.
  ASSERT_TRUE(f.harness.clock.advance(4s));
  EXPECT_EQ(f.sent_ids(), std::vector<std::string>{"a"});
}

// A task whose network call threw gives its busy key back, so the peer is served on the next pass.
TEST(SchedulerPass, ServesAPeerAgainAfterItsFlushOrHistorySyncThrew) {
  struct Case {
    const char* name;
    bool queued;
  };
  for (const Case& c : {Case{"outbox flush", true}, Case{"history sync", false}}) {
    SCOPED_TRACE(c.name);
    SendFixture f({reachable_peer("p1")});
    fill_history(f, {plain_entry("a", 500)});
    if (c.queued) f.set_queue("p1", outbox_of({"a"}));
    f.seen("p1", 1s);
    // Each case gives the peer work for one task only: the pass spawns the flush and then looks at the
    // history sync at once, before the failed flush may have marked the peer offline.
    f.set_caps("p1", c.queued ? std::vector<std::string>{} : std::vector<std::string>{"history"});
    // Thrown out of the network call instead of returned as a status, so the busy key must be
    // given back while the exception unwinds.
    f.network->thrown = std::make_exception_ptr(
        std::system_error(std::make_error_code(std::errc::connection_reset), "write"));
    // Counts both kinds of call, so the same expectations fit the flush and the history sync.
    const auto calls = [&] { return f.network->sends().size() + f.network->requests().size(); };

    vm::engine::run_scheduler_pass(*f.engine);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(calls(), 1u);
    EXPECT_TRUE(f.busy().empty());
    EXPECT_EQ(f.queued("p1"), c.queued ? std::optional(std::vector<std::string>{"a"}) : std::nullopt);
    EXPECT_EQ(f.peer("p1").historySyncedMs, 0);

    // The clock has not moved since the failure: a throw sets no waiting time, unlike the answer
    // of a peer that does not know this device.
    f.network->thrown = nullptr;
    vm::engine::run_scheduler_pass(*f.engine);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(calls(), 2u);
    EXPECT_TRUE(f.busy().empty());
  }
}

TEST(SchedulerPass, StartsAndWritesNothingWhenNothingIsPending) {
  SendFixture f({reachable_peer("p1")});
  f.seen("p1", 1s);
  f.set_caps("p1", {"history"});
  // Removes the config file the fixture wrote, which the check for a missing file below would
  // otherwise find.
  ASSERT_TRUE(f.take_config_file());

  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());

  EXPECT_TRUE(f.network->sends().empty());
  EXPECT_TRUE(f.network->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(f.outbox_file()));
  EXPECT_FALSE(std::filesystem::exists(f.config_file()));
}

TEST(SchedulerPass, WhilePausedSyncsHistoryButFlushesNothing) {
  SendFixture f({reachable_peer("queued"), reachable_peer("reader", "Reader")});
  fill_history(f, {plain_entry("a", 500)});
  f.set_queue("queued", outbox_of({"a"}));
  // Both peers are online and accept history. The one with a waiting queue still gets no history,
  // even though the pause keeps that queue from moving.
  for (const char* id : {"queued", "reader"}) {
    f.seen(id, 1s);
    f.set_caps(id, {"history"});
  }
  f.set_paused(true);

  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());

  EXPECT_TRUE(f.network->sends().empty());
  EXPECT_EQ(f.queued("queued"), std::vector<std::string>{"a"});
  ASSERT_EQ(f.network->requests().size(), 1u);
  EXPECT_EQ(f.network->requests().front().target.peer.id, "reader");
  EXPECT_EQ(f.peer("reader").historySyncedMs, 500);
}

TEST(SchedulerPass, DropsItemsTwelveHoursOldBeforeAFlushAndLeavesTheFileForTheNextWrite) {
  SendFixture f({reachable_peer("p1")});
  fill_history(f, {plain_entry("old")});
  // 12 h are 43,200,000 ms, so the item is exactly at the limit and already counts as too old.
  const std::vector<OutItem> stale = {{"old", kSchedulerNow - 43'200'000}};
  f.set_queue("p1", stale);
  // set_queue changes memory only, so the file is written by hand to show afterwards whether the
  // pass rewrote it.
  ASSERT_TRUE(vm::store::write_outbox_file(f.harness.data_dir(), {{"p1", stale}}));
  f.seen("p1", 1s);

  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());

  EXPECT_TRUE(f.network->sends().empty());
  EXPECT_TRUE(f.busy().empty());
  // An empty list stays in the map here, whereas a flush that has sent its last item removes the
  // list.
  EXPECT_EQ(f.queued("p1"), std::vector<std::string>{});
  EXPECT_EQ(f.take_outbox_file(), (vm::store::Outbox{{"p1", stale}}));
}

TEST(SchedulerPass, SendsAHistoryBatchAndHoldsTheBusyKeyWhileItRuns) {
  SendFixture f({reachable_peer("p1")});
  // An entry that came from the peer itself is left out of the batch, yet it counts for the mark.
  auto own = plain_entry("own", 300);
  own.sourceId = "p1";
  fill_history(f, {own, plain_entry("mine", 200)});
  f.seen("p1", 1s);
  f.set_caps("p1", {"history"});
  f.network->hold();

  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());
  // History syncs use their own key, apart from the plain peer id an outbox flush holds. While the
  // key is set, the second pass below starts no further request.
  EXPECT_EQ(f.busy(), std::set<std::string>{"history:p1"});
  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());
  const auto requests = f.network->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& history = std::get<vm::protocol::SecureMsg::History>(requests.front().message.message);
  ASSERT_EQ(history.items.size(), 1u);
  EXPECT_EQ(history.items.front().text, "text of mine");

  f.network->release();
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(f.busy().empty());
  // Up to the newest text entry, the peer's own included.
  EXPECT_EQ(f.peer("p1").historySyncedMs, 300);
}

TEST(SchedulerPass, AnEmptyBatchOnlyRaisesTheMarkAndSavesOnce) {
  SendFixture f({reachable_peer("p1")});
  auto own = plain_entry("own", 300);
  own.sourceId = "p1";
  fill_history(f, {own, plain_entry("synced", 100)});
  // With the mark at 100, "synced" is already covered and "own" came from the peer, so nothing is
  // left to send. The mark still rises to 300, without a request.
  f.engine->with_state([](EngineState& state) { state.config.peers[0].historySyncedMs = 100; });
  f.seen("p1", 1s);
  f.set_caps("p1", {"history"});
  ASSERT_TRUE(f.take_config_file());

  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());

  EXPECT_TRUE(f.network->requests().empty());
  EXPECT_TRUE(f.busy().empty());
  const auto saved = f.take_config_file();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->peers.at(0).historySyncedMs, 300);

  // No entry is newer than 300 now, so this pass has no reason to write the config again.
  vm::engine::run_scheduler_pass(*f.engine);
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(f.network->requests().empty());
  EXPECT_FALSE(f.take_config_file());
}

// A peer that answers it does not know this device keeps getting its queue, but less and less often, until
// it speaks to this device again or is paired again.
TEST(SendScheduler, RetriesAPeerThatDoesNotKnowThisDeviceAfterADoublingWaitUntilItSpeaksAgain) {
  SendFixture f({reachable_peer("p1")});
  // Each pass stops at the first item: the answer is about this device, not about the item.
  fill_history(f, {plain_entry("a"), plain_entry("b")});
  f.set_queue("p1", outbox_of({"a", "b"}));
  const auto start = f.harness.clock.now();
  std::vector<std::int64_t> sent_at;  // seconds after the start
  // Notes the second of each attempt and refuses it, so sent_at lists exactly when the scheduler
  // tried.
  f.network->send_answer = [&](const velmoranth_test::FakePeerNetwork::Send&) -> vm::util::Status {
    sent_at.push_back(
        std::chrono::duration_cast<std::chrono::seconds>(f.harness.clock.now() - start).count());
    return vm::util::Error(vm::util::ErrorKind::UnknownPeer, "상대 기기에서 페어링이 해제되었습니다")
        .context("clip");
  };
  f.harness.runtime.spawn(vm::engine::sync_scheduler_loop(*f.engine));
  const auto run_until = [&](std::chrono::seconds end) {
    // Renewing the sighting every second keeps the peer online, so only the growing wait can hold
    // a send back. Setting the row directly does not count as the peer speaking and leaves that
    // wait alone.
    while (f.harness.clock.now() - start < end) {
      f.seen("p1", 0s);
      ASSERT_TRUE(f.harness.clock.advance(1s));
    }
  };

  run_until(1112s);
  // The gaps are 4, 8, 16 and so on up to 256 s. The next would be 512 s but is capped at 300 s,
  // which gives 812 and 1112.
  EXPECT_EQ(sent_at, (std::vector<std::int64_t>{4, 8, 16, 32, 64, 128, 256, 512, 812, 1112}));

  // A sealed frame from the peer: the queue goes at once, and the wait starts again from 4 s.
  run_until(1114s);
  vm::engine::mark_peer_seen(*f.engine, f.peer("p1"), asio::ip::make_address("127.0.0.1"));
  ASSERT_TRUE(f.settle());
  // Attempts follow at 1118 and 1126, after waits of 4 and 8 s. As 1118 is no multiple of four,
  // the loop's period also restarted at the wake-up.
  run_until(1130s);
  EXPECT_EQ(sent_at,
            (std::vector<std::int64_t>{4, 8, 16, 32, 64, 128, 256, 512, 812, 1112, 1114, 1118, 1126}));

  // Paired again: the same.
  vm::engine::add_paired_peer(*f.engine, f.peer("p1"));
  ASSERT_TRUE(f.settle());
  // Without the new pairing the next attempt would come at 1142, 16 s after the one at 1126.
  EXPECT_EQ(sent_at.back(), 1130);
  EXPECT_EQ(f.queued("p1"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
