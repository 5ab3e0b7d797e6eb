/*
 * Runs outbox_flush_task against a fake network whose answers each test scripts, and checks what
 * becomes of the queued items. The Flush struct puts the same queue into the engine and into its
 * own items; run() hands items to the task, and the results are read back from the engine's queue,
 * the sends recorded by the network, the notices and the device row. The kind of an error decides
 * the outcome: a timeout ends the flush, a cancelled or too large item is dropped, and a refused
 * one stays queued while later items go on. Whatever the outcome, the peer must no longer be busy
 * afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/devices/last_error.hpp"
#include "engine/sending/outbox_flush.hpp"
#include "send_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::FakePeerNetwork;
using velmoranth_test::plain_entry;
using velmoranth_test::reachable_peer;
using velmoranth_test::SendFixture;
using vm::store::OutItem;
using vm::util::Error;
using vm::util::ErrorKind;

constexpr std::int64_t kFlushNow = 1'700'000'000'000;

// Each item gets the same stamp, 1000 below kFlushNow, so the order of a queue rests on position
// alone.
std::vector<OutItem> queue_of(std::initializer_list<const char*> ids) {
  std::vector<OutItem> items;
  for (const char* id : ids) items.push_back({id, kFlushNow - 1000});
  return items;
}

// A peer "p1" with the given queue, marked busy as the scheduler leaves it for a flush.
struct Flush {
  // f is declared before items and is built first; the body runs once both exist, so set_queue can
  // read items after the move.
  explicit Flush(std::vector<vm::store::HistoryEntry> history, std::vector<OutItem> queue)
      : f({reachable_peer("p1")}, std::move(history)), items(std::move(queue)) {
    f.set_queue("p1", items);
    f.engine->with_state([](vm::engine::EngineState& state) { state.busy.insert("p1"); });
  }

  // The task gets the items member, not the engine's current queue. A test that flushes a second
  // time with other items has to assign items first.
  void run() { f.harness.runtime.block_on(vm::engine::outbox_flush_task(*f.engine, "p1", items)); }

  SendFixture f;
  std::vector<OutItem> items;
};

TEST(OutboxFlush, SendsInQueueOrderAsBacklogAndDropsItemsWhoseEntryIsGone) {
  // "b" is queued but has no history entry, so it must leave the queue without a send.
  Flush flush({plain_entry("a", 10), plain_entry("c", 30)}, queue_of({"a", "b", "c"}));

  flush.run();

  EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "c"}));
  for (const auto& send : flush.f.network->sends()) {
    EXPECT_TRUE(send.backlog);
    EXPECT_EQ(send.target.peer.id, "p1");
  }
  // nullopt means that the peer has no list at all, as opposed to an empty list left under its id.
  EXPECT_EQ(flush.f.queued("p1"), std::nullopt);
  EXPECT_EQ(flush.f.take_outbox_file(), vm::store::Outbox{});
  EXPECT_TRUE(flush.f.busy().empty());
  EXPECT_TRUE(flush.f.harness.take_wakeup((*flush.f.engine)->snapshotNotify));
}

TEST(OutboxFlush, StopsAtTheFirstFailureAndKeepsTheRestQueued) {
  Flush flush({plain_entry("a"), plain_entry("b"), plain_entry("c")}, queue_of({"a", "b", "c"}));
  flush.f.seen("p1", 1s);
  // "a" is delivered and "b" times out. "c" would succeed if it were tried, so its absence from
  // the sent ids shows that the flush stopped.
  flush.f.network->send_answer = [](const FakePeerNetwork::Send& send) -> vm::util::Status {
    if (send.entry.id == "b")
      return Error::transport(ErrorKind::TimedOut, "응답 시간 초과").context("send b");
    return {};
  };
  velmoranth_test::LogCapture logs;

  flush.run();

  EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "b"}));
  // The failed item stays at the front, so a later flush starts with "b" again.
  EXPECT_EQ(flush.f.queued("p1"), (std::vector<std::string>{"b", "c"}));
  // The context "send b" stands before the cause, and the whole chain follows the device name. It
  // is logged at debug level because a failed backlog send is not reported to the user.
  EXPECT_EQ(logs.messages(vm::engine::log_target),
            std::vector<std::string>{"backlog to Laptop: send b: 응답 시간 초과"});
  EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Debug);
  // A backlog failure is no news about the device.
  const auto row = flush.f.row("p1");
  EXPECT_EQ(row.lastError, std::nullopt);
  EXPECT_TRUE(row.lastSeen);
  EXPECT_TRUE(flush.f.busy().empty());
}

TEST(OutboxFlush, ADeliveryClearsTheDevicesLastErrorAndAFailureLeavesItAsItWas) {
  for (const bool delivered : {true, false}) {
    SCOPED_TRACE(delivered);
    Flush flush({plain_entry("a")}, queue_of({"a"}));
    flush.f.seen("p1", 1s);
    // An older error is put on the row first, so that clearing it and leaving it alone can be told
    // apart.
    vm::engine::set_device_last_error(*flush.f.engine, "p1", "Network is unreachable", false);
    flush.f.network->send_answer = [&](const FakePeerNetwork::Send&) -> vm::util::Status {
      if (delivered) return {};
      return Error::transport(ErrorKind::TimedOut, "응답 시간 초과");
    };

    flush.run();

    const auto row = flush.f.row("p1");
    // After the failed send the row must still show the old text and not the new timeout message.
    EXPECT_EQ(row.lastError, delivered ? std::nullopt : std::optional<std::string>("Network is unreachable"));
    EXPECT_TRUE(row.lastSeen);
  }
}

// Context added on the way changes nothing: the kind decides.
TEST(OutboxFlush, DropsACancelledOrTooLargeItemAndGoesOn) {
  const Error failures[] = {
      Error(ErrorKind::Cancelled, "전송을 취소했습니다"),
      Error(ErrorKind::Cancelled, "전송을 취소했습니다").context("send chunk"),
      Error(ErrorKind::TooLarge, "항목이 너무 커서 보낼 수 없습니다").context("clip").context("backlog"),
  };
  for (const Error& failure : failures) {
    SCOPED_TRACE(failure.full());
    // A new engine for each failure, so no queue or notice carries over. "a" gets the failure and
    // "b" an empty status, which counts as delivered.
    Flush flush({plain_entry("a"), plain_entry("b")}, queue_of({"a", "b"}));
    flush.f.network->send_answer = [&](const FakePeerNetwork::Send& send) -> vm::util::Status {
      if (send.entry.id == "a") return failure;
      return {};
    };

    flush.run();

    EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(flush.f.queued("p1"), std::nullopt);
  }
}

// Collects the messages of error notices in the order they were raised and passes over the other
// kinds. The list grows over the whole test, so comparing it again after a second flush shows
// whether anything was added.
std::vector<std::string> error_notices(const SendFixture& f) {
  std::vector<std::string> texts;
  for (const auto& notice : f.harness.events->notices()) {
    if (const auto* error = std::get_if<vm::engine::Notice::Error>(&notice.notice))
      texts.push_back(error->message);
  }
  return texts;
}

TEST(OutboxFlush, ARefusedItemStaysQueuedIsShownOnceAndTheItemsBehindItStillGo) {
  Flush flush({plain_entry("a"), plain_entry("b"), plain_entry("c")}, queue_of({"a", "b", "c"}));
  flush.f.network->send_answer = [](const FakePeerNetwork::Send& send) -> vm::util::Status {
    // The context "clip b" does not appear in the expected notice, which quotes the inner message
    // alone.
    if (send.entry.id == "b") return Error(ErrorKind::Refused, "internal writer stopped").context("clip b");
    return {};
  };

  flush.run();

  EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(flush.f.queued("p1"), std::vector<std::string>{"b"});
  const std::vector<std::string> shown{
      "text of b 보내기 실패: Laptop에서 받지 않았습니다 (internal writer stopped)"};
  EXPECT_EQ(error_notices(flush.f), shown);
  EXPECT_EQ(flush.f.row("p1").lastError, std::nullopt);

  // Refused again the same way at the next flush: tried, but not shown again.
  flush.items = queue_of({"b"});
  flush.run();
  EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "b", "c", "b"}));
  EXPECT_EQ(error_notices(flush.f), shown);
  EXPECT_TRUE(flush.f.busy().empty());
}

// Four flushes trace the rule. The first tries "a" and is refused; the second skips it, since
// nothing was delivered in between; the third skips it again but delivers "b"; the fourth sends
// it. The sent ids grow from a, to a b, to a b a.
TEST(OutboxFlush, AnItemRefusedForRoomIsTriedAgainOnlyAtAFlushAfterALaterDelivery) {
  // Both entries are in the history from the start, but just "a" is queued, so the first two
  // flushes have nothing that could count as a delivery.
  Flush flush({plain_entry("a"), plain_entry("b")}, queue_of({"a"}));
  bool room = false;
  flush.f.network->send_answer = [&](const FakePeerNetwork::Send& send) -> vm::util::Status {
    if (send.entry.id == "a" && !room)
      return Error(ErrorKind::RefusedForRoom,
                   "internal 저장 공간이 부족합니다 (9바이트가 필요하지만 1바이트만 남아 있습니다)");
    return {};
  };

  flush.run();
  EXPECT_EQ(flush.f.sent_ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(
      error_notices(flush.f),
      std::vector<std::string>{"text of a 보내기 실패: Laptop의 저장 공간이 부족합니다 (internal 저장 공간이 "
                               "부족합니다 (9바이트가 필요하지만 1바이트만 남아 있습니다))"});

  // The peer would accept "a" from here on, so the missing send in the next flush comes from the
  // wait and not from another refusal.
  room = true;
  flush.run();
  EXPECT_EQ(flush.f.sent_ids(), std::vector<std::string>{"a"}) << "no delivery since the refusal";

  // b is delivered; a, queued before it, still waits for the next flush.
  flush.f.set_queue("p1", queue_of({"a", "b"}));
  flush.items = queue_of({"a", "b"});
  flush.run();
  EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(flush.f.queued("p1"), std::vector<std::string>{"a"});

  flush.items = queue_of({"a"});
  flush.run();
  EXPECT_EQ(flush.f.sent_ids(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(flush.f.queued("p1"), std::nullopt);
}

TEST(OutboxFlush, StopsWithoutSendingWhenThePeerCannotBeReached) {
  Flush flush({plain_entry("a"), plain_entry("b")}, queue_of({"a", "b"}));
  // Removing the peer straight from the state leaves its queue in place, so the flush finds items
  // for an id that it can no longer resolve to a target. It must keep them and still release the
  // busy mark.
  flush.f.engine->with_state([](vm::engine::EngineState& state) { state.config.peers.clear(); });

  flush.run();

  EXPECT_TRUE(flush.f.network->sends().empty());
  EXPECT_EQ(flush.f.queued("p1"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(flush.f.busy().empty());
}

TEST(OutboxFlush, OneSendTakesEveryItemOfTheSameEntry) {
  // The same entry is queued twice. One delivery must remove both items, or the peer would get the
  // entry a second time.
  Flush flush({plain_entry("a")}, queue_of({"a", "a"}));

  flush.run();

  EXPECT_EQ(flush.f.sent_ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(flush.f.queued("p1"), std::nullopt);
}

}  // namespace
