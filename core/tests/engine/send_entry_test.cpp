#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/peer_target.hpp"
#include "engine/send_entry.hpp"
#include "send_fixture.hpp"
#include "support/log_capture.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::plain_entry;
using velmoranth_test::reachable_peer;
using velmoranth_test::SendFixture;
using vm::util::Error;
using vm::util::ErrorKind;

std::vector<std::string> sent_to(const SendFixture& f) {
  std::vector<std::string> ids;
  for (const auto& send : f.network->sends()) ids.push_back(send.target.peer.id);
  std::ranges::sort(ids);
  return ids;
}

// Peers that have something in their queue, whatever it is.
std::vector<std::string> queued_for(const SendFixture& f) {
  return f.engine->with_state([](const vm::engine::EngineState& state) {
    std::vector<std::string> ids;
    for (const auto& [id, queue] : state.outbox) {
      if (!queue.empty()) ids.push_back(id);
    }
    return ids;
  });
}

TEST(SendEntryToPeers, SendsToEveryReachablePeerAndQueuesForTheRest) {
  auto quiet = reachable_peer("quiet");
  quiet.autoSend = false;
  auto short_key = reachable_peer("short-key");
  short_key.key = vm::util::base64_encode(std::vector<std::uint8_t>(31, 7));
  SendFixture f(
      {reachable_peer("source"), quiet, reachable_peer("gone"), reachable_peer("never"), short_key});
  f.seen("source", 3s);
  f.seen("quiet", 14900ms);
  f.seen("gone", 15s);
  f.seen("short-key", 1s);
  auto entry = plain_entry("e1");
  entry.sourceId = "source";

  EXPECT_EQ(vm::engine::send_entry_to_peers(*f.engine, entry), 5u);
  ASSERT_TRUE(f.settle());

  // The device the entry came from gets it too, and automatic sending is not asked.
  EXPECT_EQ(sent_to(f), (std::vector<std::string>{"quiet", "source"}));
  for (const auto& send : f.network->sends()) {
    EXPECT_EQ(send.entry, entry);
    EXPECT_FALSE(send.backlog);
  }
  for (const char* id : {"gone", "never", "short-key"}) {
    EXPECT_EQ(f.queued(id), std::vector<std::string>{"e1"}) << id;
  }
  EXPECT_EQ(f.queued("source"), std::nullopt);
  EXPECT_EQ(f.queued("quiet"), std::nullopt);
}

TEST(SendEntryToPeers, DoesNothingWhilePausedOrWithoutPeers) {
  {
    SendFixture f({reachable_peer("p1"), reachable_peer("p2")});
    f.seen("p1", 1s);
    f.set_paused(true);
    EXPECT_EQ(vm::engine::send_entry_to_peers(*f.engine, plain_entry("e1")), 0u);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.network->sends().empty());
    EXPECT_TRUE(queued_for(f).empty());
    EXPECT_FALSE(std::filesystem::exists(f.outbox_file()));
  }
  {
    SendFixture f({});
    EXPECT_EQ(vm::engine::send_entry_to_peers(*f.engine, plain_entry("e1")), 0u);
  }
}

TEST(QueueToPeers, PicksPeersByAutomaticSendingAndPlatform) {
  auto manual = reachable_peer("manual");
  manual.autoSend = false;
  const std::vector<vm::store::PairedPeer> peers = {
      reachable_peer("auto"), manual, reachable_peer("mac", "Mac", "macos"),
      reachable_peer("phone", "Phone", "ios"), reachable_peer("tablet", "Tablet", "iOS")};
  struct Case {
    const char* name;
    bool explicit_send;
    bool skip_apple_peers;
    bool paused;
    std::vector<std::string> sent;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"automatic", false, false, false, {"auto", "mac", "tablet"}, {"phone"}},
      {"explicit", true, false, false, {"auto", "mac", "manual", "tablet"}, {"phone"}},
      {"automatic, no apple peers", false, true, false, {"auto", "tablet"}, {}},
      {"explicit, no apple peers", true, true, false, {"auto", "manual", "tablet"}, {}},
      {"explicit while paused", true, false, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f(peers);
    for (const char* id : {"auto", "manual", "mac", "tablet"}) f.seen(id, 14s);
    f.seen("phone", 15s);
    f.set_paused(c.paused);

    vm::engine::queue_to_peers(*f.engine, plain_entry("e1"), c.skip_apple_peers, c.explicit_send);
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(sent_to(f), c.sent);
    EXPECT_EQ(queued_for(f), c.queued);
  }
}

// What a send's outcome leaves on the device's row and in its queue.
TEST(SendEntryTask, RecordsTheOutcomeOnTheDeviceAndQueuesWhatFailed) {
  struct Case {
    const char* name;
    vm::util::Status answer;
    std::optional<std::string> error_after;
    bool offline_after;
    bool queued;
  };
  const Case cases[] = {
      {"delivered", {}, std::nullopt, false, false},
      {"cancelled", Error(ErrorKind::Other, "전송을 취소했습니다"), "old", false, false},
      {"connection refused", Error::from_os(std::error_code(ECONNREFUSED, std::generic_category())),
       std::error_code(ECONNREFUSED, std::generic_category()).message(), true, true},
      {"connect time-out", Error::io(ErrorKind::TimedOut, "연결 시간 초과"), "연결 시간 초과", true, true},
      {"answer time-out", Error::io(ErrorKind::TimedOut, "응답 시간 초과"), "응답 시간 초과", true, true},
      {"connection reset inside a context",
       Error::from_os(std::error_code(ECONNRESET, std::generic_category())).context("send chunk"),
       "send chunk", true, true},
      {"stream ended in a frame", Error::io(ErrorKind::UnexpectedEof, "early eof"), "early eof", true, true},
      {"a frame that does not decode", Error::io(ErrorKind::InvalidData, "frame too large"),
       "frame too large", true, true},
      {"the peer refused", Error(ErrorKind::Other, "bad_request 잘못된 요청"), "bad_request 잘못된 요청",
       false, true},
      {"the peer forgot the pairing", Error(ErrorKind::Other, "상대 기기에서 페어링이 해제되었습니다"),
       "상대 기기에서 페어링이 해제되었습니다", false, true},
      {"a wrong answer", Error(ErrorKind::InvalidData, "잘못된 응답"), "잘못된 응답", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f({reachable_peer("p1")});
    f.seen("p1", 1s);
    f.engine->with_state([](vm::engine::EngineState& state) { state.devices.at("p1").lastError = "old"; });
    f.network->send_answer = [&](const velmoranth_test::FakePeerNetwork::Send&) { return c.answer; };
    auto target = vm::engine::peer_target(*f.engine, "p1");
    ASSERT_TRUE(target);
    velmoranth_test::LogCapture logs;

    f.harness.runtime.block_on(vm::engine::send_entry_task(*f.engine, plain_entry("e1"), *target));

    const auto row = f.row("p1");
    EXPECT_EQ(row.lastError, c.error_after);
    EXPECT_EQ(!row.lastSeen.has_value(), c.offline_after);
    EXPECT_EQ(f.queued("p1"), c.queued ? std::optional(std::vector<std::string>{"e1"}) : std::nullopt);
    const auto lines = logs.messages(vm::engine::log_target);
    if (c.queued) {
      EXPECT_EQ(lines, std::vector<std::string>{"send to Laptop: " + c.answer.error().full()});
      EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Warn);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

}  // namespace
