/*
 * Checks where an entry goes when it is sent to paired peers, and what the result leaves behind. A
 * peer seen recently enough gets the entry over the fake network at once; for others it waits in
 * the outbox queue. The fixture sets how long ago a peer was seen and which answer the network
 * gives. Sending runs on the runtime, so the tests settle it or block on the task before they read
 * the sends, the queues and the device rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/devices/peer_ops.hpp"
#include "engine/peer_target.hpp"
#include "engine/sending/send_entry.hpp"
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
  // Sorted so that the order in which sends start does not matter; expected lists have to be in
  // alphabetical order.
  std::ranges::sort(ids);
  return ids;
}

// Peers that have something in their queue, whatever it is.
std::vector<std::string> queued_for(const SendFixture& f) {
  return f.engine->with_state([](const vm::engine::EngineState& state) {
    std::vector<std::string> ids;
    for (const auto& [id, queue] : state.outbox) {
      // A peer whose queue exists but is empty is not counted.
      if (!queue.empty()) ids.push_back(id);
    }
    return ids;
  });
}

TEST(SendEntryToPeers, SendsToEveryReachablePeerButTheSourceAndQueuesForTheRest) {
  auto quiet = reachable_peer("quiet");
  quiet.autoSend = false;
  auto short_key = reachable_peer("short-key");
  // The key decodes to 31 bytes. Although this peer was seen a second ago, the entry is queued and
  // not sent.
  short_key.key = vm::util::base64_encode(std::vector<std::uint8_t>(31, 7));
  SendFixture f(
      {reachable_peer("source"), quiet, reachable_peer("gone"), reachable_peer("never"), short_key});
  f.seen("source", 3s);
  // Just inside the window: 14.9 seconds still counts as reachable, while the 15 seconds of the
  // next peer do not. The peer "never" has not been seen at all.
  f.seen("quiet", 14900ms);
  f.seen("gone", 15s);
  f.seen("short-key", 1s);
  auto entry = plain_entry("e1");
  entry.sourceId = "source";

  // Five peers less the source make four. The count covers queued peers as well as the one sent
  // to.
  EXPECT_EQ(vm::engine::send_entry_to_peers(*f.engine, entry), 4u);
  ASSERT_TRUE(f.settle());

  // The device the entry came from has it already, and automatic sending is not asked.
  EXPECT_EQ(sent_to(f), std::vector<std::string>{"quiet"});
  for (const auto& send : f.network->sends()) {
    EXPECT_EQ(send.entry, entry);
    EXPECT_FALSE(send.backlog);
  }
  for (const char* id : {"gone", "never", "short-key"}) {
    EXPECT_EQ(f.queued(id), std::vector<std::string>{"e1"}) << id;
  }
  // No queue at all is expected here, not merely an empty one.
  EXPECT_EQ(f.queued("source"), std::nullopt);
  EXPECT_EQ(f.queued("quiet"), std::nullopt);
}

TEST(SendEntryToPeers, DoesNothingWhilePausedOrWithoutPeers) {
  {
    SendFixture f({reachable_peer("p1"), reachable_peer("p2")});
    // With p1 reachable and p2 not, an engine that was not paused would send to one and queue for
    // the other. Paused, it does neither, and the outbox file is not created.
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
  // The platform is compared exactly: "macos" and "ios" count as Apple peers, but the tablet's
  // "iOS" does not and stays in when they are skipped.
  const std::vector<vm::store::PairedPeer> peers = {
      reachable_peer("auto"), manual, reachable_peer("mac", "Mac", "macos"),
      reachable_peer("phone", "Phone", "ios"), reachable_peer("tablet", "Tablet", "iOS")};
  struct Case {
    const char* name;
    // An explicit send also reaches peers with automatic sending turned off, but it does not
    // override a pause.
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
    // The manual peer is reachable too, so when it is left out the reason can only be its
    // automatic sending setting. The phone, at 15 seconds, is just out of reach and gets a queue
    // instead.
    for (const char* id : {"auto", "manual", "mac", "tablet"}) f.seen(id, 14s);
    f.seen("phone", 15s);
    f.set_paused(c.paused);

    vm::engine::queue_to_peers(*f.engine, plain_entry("e1"), c.skip_apple_peers, c.explicit_send);
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(sent_to(f), c.sent);
    EXPECT_EQ(queued_for(f), c.queued);
  }
}

// What a send's outcome leaves on the device's row and in its queue. Only a failure with the transport mark,
// however wrapped, takes the device offline; the network layer marks its connection failures so.
TEST(SendEntryTask, RecordsTheOutcomeOnTheDeviceAndQueuesWhatFailed) {
  const auto os_error = [](int value) {
    return Error::from_os(std::error_code(value, std::generic_category()));
  };
  // The wording of what() is up to the standard library, so the table takes the expected text from
  // this object and does not spell it out.
  const std::system_error reset(std::make_error_code(std::errc::connection_reset), "write");
  struct Case {
    const char* name;
    vm::util::Status answer;
    std::exception_ptr thrown;
    // "old" means that the error from before the send stays, and no value means that it was
    // cleared.
    std::optional<std::string> error_after;
    bool offline_after;
    bool queued;
  };
  // Two rows share the kind InvalidData: with the transport mark the device goes offline, without
  // it the device stays online, so the kind does not decide. Cancelled and too large entries are
  // not queued again. For wrapped errors the row keeps only the outermost text, such as "clip".
  const Case cases[] = {
      {"delivered", {}, nullptr, std::nullopt, false, false},
      {"cancelled", Error(ErrorKind::Cancelled, "전송을 취소했습니다"), nullptr, "old", false, false},
      {"cancelled inside a context", Error(ErrorKind::Cancelled, "전송을 취소했습니다").context("send chunk"),
       nullptr, "old", false, false},
      {"too large inside a context",
       Error(ErrorKind::TooLarge, "항목이 너무 커서 보낼 수 없습니다").context("clip"), nullptr, "clip",
       false, false},
      {"connection refused", os_error(ECONNREFUSED).mark_transport(), nullptr, os_error(ECONNREFUSED).outer(),
       true, true},
      {"connect time-out", Error::transport(ErrorKind::TimedOut, "연결 시간 초과"), nullptr, "연결 시간 초과",
       true, true},
      {"answer time-out", Error::transport(ErrorKind::TimedOut, "응답 시간 초과"), nullptr, "응답 시간 초과",
       true, true},
      {"connection reset inside a context", os_error(ECONNRESET).mark_transport().context("send chunk"),
       nullptr, "send chunk", true, true},
      {"stream ended in a frame", Error(ErrorKind::UnexpectedEof, "early eof").mark_transport(), nullptr,
       "early eof", true, true},
      {"a frame that does not decode", Error(ErrorKind::InvalidData, "frame too large").mark_transport(),
       nullptr, "frame too large", true, true},
      {"the peer refused", Error(ErrorKind::Refused, "bad_request 잘못된 요청"), nullptr,
       "bad_request 잘못된 요청", false, true},
      {"the peer forgot the pairing", Error(ErrorKind::UnknownPeer, "상대 기기에서 페어링이 해제되었습니다"),
       nullptr, "상대 기기에서 페어링이 해제되었습니다", false, true},
      {"a wrong answer", Error(ErrorKind::InvalidData, "잘못된 응답"), nullptr, "잘못된 응답", false, true},
      {"a local file that cannot be read", os_error(ENOENT).context("파일을 읽을 수 없습니다"), nullptr,
       "파일을 읽을 수 없습니다", false, true},
      {"a local read failure", os_error(EIO), nullptr, os_error(EIO).outer(), false, true},
      {"a file that changed during the send", Error(ErrorKind::Other, "파일 크기가 전송 중 바뀌었습니다"),
       nullptr, "파일 크기가 전송 중 바뀌었습니다", false, true},
      {"the network layer threw", {}, std::make_exception_ptr(reset), reset.what(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f({reachable_peer("p1")});
    f.seen("p1", 1s);
    // Seeded so that an error left alone, cleared or replaced can be told apart after the send.
    f.engine->with_state([](vm::engine::EngineState& state) { state.devices.at("p1").lastError = "old"; });
    f.network->send_answer = [&](const velmoranth_test::FakePeerNetwork::Send&) { return c.answer; };
    f.network->thrown = c.thrown;
    auto target = vm::engine::peer_target(*f.engine, "p1");
    ASSERT_TRUE(target);
    velmoranth_test::LogCapture logs;

    // Waits for the task itself, so the row and the queue can be read without settling the
    // runtime.
    f.harness.runtime.block_on(vm::engine::send_entry_task(*f.engine, plain_entry("e1"), *target));

    const auto row = f.row("p1");
    EXPECT_EQ(row.lastError, c.error_after);
    // A device counts as offline once its last-seen time has been cleared.
    EXPECT_EQ(!row.lastSeen.has_value(), c.offline_after);
    EXPECT_EQ(f.queued("p1"), c.queued ? std::optional(std::vector<std::string>{"e1"}) : std::nullopt);
    const auto lines = logs.messages(vm::engine::log_target);
    // Every failure but a cancellation, which leaves the old error in place, is logged.
    if (c.error_after && *c.error_after != "old") {
      // With a thrown exception the answer still holds a success, so there is no error to read
      // from it. Otherwise the log has the full text with its contexts, while the row keeps only
      // the outer one.
      const std::string failure = c.thrown ? *c.error_after : c.answer.error().full();
      EXPECT_EQ(lines, std::vector<std::string>{"send to Laptop: " + failure});
      EXPECT_EQ(logs.lines().front().level, vm::util::LogLevel::Warn);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// The user unpairs a device (or the device unpairs itself) while a send to it is under way; the send then
// fails, and must not bring back a queue for a peer that is gone.
TEST(SendEntryTask, AFailedSendToAPeerForgottenMeanwhileQueuesNothing) {
  SendFixture f({reachable_peer("p1"), reachable_peer("p2")});
  f.seen("p1", 1s);
  f.network->send_answer = [](const velmoranth_test::FakePeerNetwork::Send&) {
    return Error::io(ErrorKind::TimedOut, "응답 시간 초과");
  };
  // Has to come before the send: it keeps the answer back, so the send to p1 is still open when
  // the peer is forgotten.
  f.network->hold();
  EXPECT_EQ(vm::engine::send_entry_to_peers(*f.engine, plain_entry("e1")), 2u);
  ASSERT_TRUE(f.settle());
  ASSERT_EQ(sent_to(f), std::vector<std::string>{"p1"});
  // The peer p2 was not seen, so its entry is queued at once and gives the outbox a queue that
  // must survive.
  ASSERT_EQ(queued_for(f), std::vector<std::string>{"p2"});

  vm::engine::forget_peer(*f.engine, "p1");
  // Takes away the outbox file written so far, so that finding none at the end shows that the late
  // failure did not write it again.
  ASSERT_TRUE(f.take_outbox_file());
  // Only now does the send to p1 fail. For a peer still paired, a time-out would queue the entry.
  f.network->release();
  ASSERT_TRUE(f.settle());

  EXPECT_EQ(f.queued("p1"), std::nullopt);
  EXPECT_EQ(queued_for(f), std::vector<std::string>{"p2"});
  EXPECT_EQ(f.take_outbox_file(), std::nullopt);
}

}  // namespace
