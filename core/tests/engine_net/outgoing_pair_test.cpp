/*
 * Plays the answering side of a pairing on raw loopback sockets and checks what the asking engine
 * returns and what it shows in its "outgoing" record. An attempt dials, sends its request, waits
 * for a challenge, shows a code and waits for the result. The tests break that path with wrong
 * answers, silence, closed connections, a cancel or a newer attempt. The attempt runs as a task on
 * the harness's runtime while the test polls snapshots, and its time limits are measured on a
 * manual clock that the test advances. A device has to be listed before an attempt can find its
 * address.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/net/outgoing_pair.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine_net/pairing_attempt.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/frame.hpp"
#include "protocol/plain.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::eventually;
using velmoranth_test::RawConnection;
using velmoranth_test::RawListener;
using velmoranth_test::TaskResult;
using vm::engine::EngineState;
using vm::engine::OutgoingPairView;
using vm::engine::PairStatus;
using vm::protocol::Plain;
using PairOutcome = vm::util::Status;
using Attempt = TaskResult<PairOutcome>;

// A usable challenge has to carry this id, because the attempt compares the answering device with
// the one it dialled.
constexpr const char* kOtherId = "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f";
// Failed records show this name even when the connection was refused, so it comes from the device
// table and not from an answer.
constexpr const char* kTableName = "Desk in the table";

// Limits of their own, so that each wait is seen to end at the limit the engine was given.
constexpr vm::runtime::Clock::Duration kConnect = 1s;
// The three limits differ so that a mixed-up one is noticed: a challenge wait that used kResult
// would still be running after 2 s.
constexpr vm::runtime::Clock::Duration kChallenge = 2s;
constexpr vm::runtime::Clock::Duration kResult = 3s;

// The asking device's engine, prepared on a manual clock; the test plays the answering device. The cases
// of the tables reach into the fixture, so all of it is open to them.
class OutgoingPairTest : public ::testing::Test {
 public:
  // The limits go into the config before prepare takes it. The engine sits in an optional because
  // it exists only once prepare has succeeded.
  void SetUp() override {
    auto config = harness.config();
    config.limits.net.connect = kConnect;
    config.limits.net.pairChallenge = kChallenge;
    config.limits.net.pairResult = kResult;
    auto prepared = harness.prepare(std::move(config));
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
  }

  // Lists the other device as the device table would after a sighting: at 127.0.0.1 `port`, or with no
  // known address.
  void list_device(std::uint16_t port, bool with_address = true) {
    engine->with_state([&](EngineState& state) {
      vm::engine::DeviceState device;
      device.id = kOtherId;
      device.name = kTableName;
      device.platform = "windows";
      device.port = port;
      if (with_address) device.address = asio::ip::make_address("127.0.0.1");
      // Assigning by id replaces the row, so a test can list the device again with another port
      // and still have a single row, which stored_nothing counts on.
      state.devices[kOtherId] = device;
    });
  }

  // The attempt lives on the heap, so it keeps its address when the pointer is returned. In
  // `ended(*start())` the temporary pointer lasts until ended has returned.
  std::unique_ptr<Attempt> start(std::string device_id = kOtherId) {
    return std::make_unique<Attempt>(harness.runtime,
                                     vm::engine::net::pair_with_device(*engine, std::move(device_id)));
  }

  // "outgoing" as the next snapshot shows it.
  std::optional<OutgoingPairView> outgoing() const {
    return vm::engine::build_snapshot(*engine, false).outgoing;
  }
  // The record changes on the runtime while the test looks on, so the status is polled; false
  // means it did not come up in time.
  bool shows(PairStatus status) {
    return eventually([&] { return outgoing() && outgoing()->status == status; });
  }

  // An empty result means that the attempt was still running when the wait gave up, while a failed
  // attempt comes back as a Status holding an error. Nothing here moves the manual clock, so an
  // attempt that ends at a time limit needs ends_at_limit instead.
  std::optional<PairOutcome> ended(Attempt& attempt) {
    if (!eventually([&] { return attempt.done(); })) return std::nullopt;
    return attempt.take();
  }

  // The one expected row is the one list_device made, so call that first. A second row or a stored
  // peer would mean that the failed pairing left something behind.
  bool stored_nothing() const {
    return engine->with_state(
        [](const EngineState& state) { return state.config.peers.empty() && state.devices.size() == 1; });
  }

  // Accepts the attempt's connection and reads its request.
  std::optional<RawConnection> request_arrived() {
    // Reading the request here leaves the connection at the point where the attempt waits for its
    // challenge.
    auto peer = listener.accept();
    if (!peer || !peer->read_frame()) return std::nullopt;
    return peer;
  }

  // Answers the request with a challenge that the attempt can use; true once the code shows.
  bool challenge(RawConnection& peer) {
    // Waiting for the status matters to the callers: what they do next, such as closing the
    // connection or advancing the clock, then meets the wait for the result and not the wait for
    // the challenge.
    peer.send_frame(vm::protocol::encode_plain(Plain{Plain::PairChallenge{
        velmoranth_test::pairing_fields(kOtherId, velmoranth_test::usable_public_key())}}));
    return shows(PairStatus::Waiting);
  }

  // Declared first and so destroyed last: the listener and the engine go before the runtime that
  // the harness holds.
  velmoranth_test::EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
  RawListener listener;
};

std::string encoded(const Plain& message) { return vm::protocol::encode_plain(message); }

// Each failure shows in the reply and in the record alike, with the code once it was shown; nothing is
// stored and the connection is closed.
TEST_F(OutgoingPairTest, EachFailureEndsInTheFailedRecordWithItsTextAndTheCodeOnceShown) {
  // Listener takes the connection and lets the case answer it, ClosedPort refuses it, and
  // FullBacklog leaves the connect hanging.
  enum class Dialled { Listener, ClosedPort, FullBacklog };
  struct Case {
    const char* what;
    Dialled dialled;
    // Plays the other device (the connection is null unless the listener is dialled); the attempt's outcome.
    std::function<std::optional<PairOutcome>(OutgoingPairTest&, RawConnection*, Attempt&)> play;
    std::string reply;
    // True in the cases that send a usable challenge first, since the code is shown from then on
    // and has to survive in the failed record.
    bool code_kept = false;
  };
  // The frame is captured by value because the returned function runs later, from the table. It
  // uses the connection unchecked, so it suits cases that dial the listener.
  const auto answered = [](std::string frame) {
    return [frame](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) {
      peer->send_frame(frame);
      return test.ended(attempt);
    };
  };
  // Gives an empty outcome when the code does not show, which the loop reports as an attempt that
  // did not end when it should.
  const auto after_code = [](std::string frame) {
    return
        [frame](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) -> std::optional<PairOutcome> {
          if (!test.challenge(*peer)) return std::nullopt;
          peer->send_frame(frame);
          return test.ended(attempt);
        };
  };
  // With after_challenge set, the challenge is answered first, so the limit measured is the one
  // for the result. Otherwise nothing is sent and the limit is that of the connect or of the
  // challenge, depending on what was dialled.
  const auto silent_until = [](vm::runtime::Clock::Duration limit, bool after_challenge) {
    return [=](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) -> std::optional<PairOutcome> {
      if (after_challenge && !test.challenge(*peer)) return std::nullopt;
      return velmoranth_test::ends_at_limit(test.harness.clock, attempt, limit);
    };
  };
  const Case cases[] = {
      {"an error in place of the challenge", Dialled::Listener,
       answered(R"({"type":"error","code":"bad_request","message":"invalid public key"})"),
       "invalid public key"},
      {"an error in place of the result", Dialled::Listener,
       after_code(R"({"type":"error","code":"internal","message":"disk full"})"), "disk full", true},
      {"another message in place of the challenge", Dialled::Listener, answered(R"({"type":"ack"})"),
       "잘못된 응답"},
      {"an answer that is not JSON", Dialled::Listener, answered("not json"),
       "expected `null` at line 1 column 2"},
      {"a challenge with an unusable public key", Dialled::Listener,
       answered(encoded(Plain{Plain::PairChallenge{velmoranth_test::pairing_fields(kOtherId, "AAAA")}})),
       "public key: not a DER SubjectPublicKeyInfo"},
      {"a challenge from another device than the one dialled", Dialled::Listener,
       answered(encoded(Plain{Plain::PairChallenge{velmoranth_test::pairing_fields(
           "99999999-8888-4777-8666-555555555555", velmoranth_test::usable_public_key())}})),
       "다른 기기가 응답했습니다 (주소가 바뀜)"},
      {"the connection ends before the challenge", Dialled::Listener,
       [](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) {
         // Closes the sending direction alone: the attempt reads the end of the stream, and the
         // test can still watch for the engine closing its side.
         peer->shutdown_write();
         return test.ended(attempt);
       },
       "unexpected end of file"},
      {"a frame longer than 16 MiB", Dialled::Listener,
       [](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) {
         // The header announces one byte more than the limit and no body follows, so the refusal
         // has to come from the length itself.
         peer->send(velmoranth_test::header_of(vm::protocol::max_frame_body + 1));
         return test.ended(attempt);
       },
       "frame too large"},
      {"a challenge trickled slower than its limit", Dialled::Listener,
       [](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) -> std::optional<PairOutcome> {
         // The header promises 100 bytes and 10 arrive. After 1 s come 10 more, and the attempt
         // must still end 1 s later, at 2 s in total, so arriving bytes do not restart the limit.
         peer->send(velmoranth_test::header_of(100) + std::string(10, '{'));
         if (!test.harness.clock.advance(1s)) return std::nullopt;
         peer->send(std::string(10, ' '));
         return velmoranth_test::ends_at_limit(test.harness.clock, attempt, kChallenge - 1s);
       },
       "응답 시간 초과"},
      {"a refusal", Dialled::Listener, after_code(R"({"type":"pair_result","accepted":false})"),
       "상대 기기에서 거절했습니다", true},
      {"the connection ends while the result is awaited", Dialled::Listener,
       [](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) -> std::optional<PairOutcome> {
         if (!test.challenge(*peer)) return std::nullopt;
         // No byte of the result has been sent here, which gives a different text from the next
         // case, where the stream ends inside a frame.
         peer->shutdown_write();
         return test.ended(attempt);
       },
       "unexpected end of file", true},
      {"the connection ends inside the result", Dialled::Listener,
       [](OutgoingPairTest& test, RawConnection* peer, Attempt& attempt) -> std::optional<PairOutcome> {
         if (!test.challenge(*peer)) return std::nullopt;
         // The header promises 40 bytes and 21 follow, so the stream ends in the middle of the
         // body.
         peer->send(velmoranth_test::header_of(40) + R"({"type":"pair_result")");
         peer->shutdown_write();
         return test.ended(attempt);
       },
       "early eof", true},
      {"no challenge within its limit", Dialled::Listener, silent_until(kChallenge, false), "응답 시간 초과"},
      {"no result within its limit", Dialled::Listener, silent_until(kResult, true), "응답 시간 초과", true},
      {"a refused connection", Dialled::ClosedPort,
       [](OutgoingPairTest& test, RawConnection*, Attempt& attempt) { return test.ended(attempt); },
       std::strerror(ECONNREFUSED)},
      {"a connection that never completes", Dialled::FullBacklog, silent_until(kConnect, false),
       "연결 시간 초과"},
  };
  // The filler connection is not accepted and keeps this listener's queue full, so a further
  // connect gets no answer. Both must outlive the loop for the last case to hang as intended.
  RawListener full(0);
  const RawConnection filler = velmoranth_test::raw_connect(full.endpoint());
  ASSERT_TRUE(filler.valid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto port = c.dialled == Dialled::Listener     ? listener.endpoint().port()
                      : c.dialled == Dialled::ClosedPort ? velmoranth_test::closed_port().port()
                                                         : full.endpoint().port();
    // Comes before start, since the attempt takes the address to dial from the device table. From
    // the second case on, the attempt also has to replace the failed record of the case before.
    list_device(port);
    auto attempt = start();
    std::optional<RawConnection> peer;
    if (c.dialled == Dialled::Listener) {
      peer = request_arrived();
      ASSERT_TRUE(peer);
    }
    const auto outcome = c.play(*this, peer ? &*peer : nullptr, *attempt);
    ASSERT_TRUE(outcome) << "the attempt did not end when it should";
    // A Status that is false holds an error, so this has to pass before error() is read below.
    ASSERT_FALSE(*outcome);
    const std::string text = outcome->error().outer();
    EXPECT_EQ(text, c.reply) << outcome->error().full();

    // Lets work still on the runtime finish, so that a late change to the record or the stored
    // state would be caught below.
    ASSERT_TRUE(harness.runtime.settle());
    const auto record = outgoing();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, PairStatus::Failed);
    EXPECT_EQ(record->message, text) << "the record carries the reply's text";
    EXPECT_EQ(record->deviceId, kOtherId);
    EXPECT_EQ(record->deviceName, kTableName);
    EXPECT_EQ(record->code.has_value(), c.code_kept);
    if (record->code) {
      EXPECT_EQ(record->code->size(), 6u);
    }
    EXPECT_TRUE(engine->with_state([](const EngineState& state) { return !state.outgoing->cancel; }))
        << "a failed record holds no signal";
    EXPECT_TRUE(stored_nothing());
    if (peer) {
      EXPECT_TRUE(peer->closed_by_peer());
    }
  }
}

// Neither failure reaches the record: what an earlier attempt left there stays.
TEST_F(OutgoingPairTest, AnUnknownDeviceOrOneWithoutAddressFailsAtOnceAndLeavesTheRecord) {
  list_device(0, false);
  // Takes its own copy of the record before the two attempts, so the same check serves for an
  // empty record and for a failed one. A failed ASSERT leaves the lambda, not the test.
  const auto check_both = [&] {
    const auto before = outgoing();
    const auto unknown = ended(*start("not-listed"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->error().outer(), "기기를 찾을 수 없습니다");
    EXPECT_EQ(outgoing(), before);
    const auto no_address = ended(*start());
    ASSERT_TRUE(no_address);
    EXPECT_EQ(no_address->error().outer(), "기기 주소를 알 수 없습니다");
    EXPECT_EQ(outgoing(), before);
  };
  check_both();
  EXPECT_FALSE(outgoing());

  // A refused connection gives a real attempt that fails and leaves a record for the second round.
  // The row is then listed again without an address.
  list_device(velmoranth_test::closed_port().port());
  ASSERT_TRUE(ended(*start()));
  ASSERT_TRUE(outgoing());
  list_device(0, false);
  check_both();
  EXPECT_EQ(outgoing()->status, PairStatus::Failed);
}

TEST_F(OutgoingPairTest, CancelWhileConnectingOrWaitingEndsTheAttemptAndClosesTheConnection) {
  // Where the cancel strikes: while the connect hangs, after the request was read but not
  // answered, or once the code is shown.
  enum class Stage { Handshake, Request, Code };
  RawListener full(0);
  const RawConnection filler = velmoranth_test::raw_connect(full.endpoint());
  ASSERT_TRUE(filler.valid());
  for (const Stage stage : {Stage::Handshake, Stage::Request, Stage::Code}) {
    SCOPED_TRACE(static_cast<int>(stage));
    list_device(stage == Stage::Handshake ? full.endpoint().port() : listener.endpoint().port());
    auto attempt = start();
    std::optional<RawConnection> peer;
    if (stage != Stage::Handshake) {
      peer = request_arrived();
      ASSERT_TRUE(peer);
    }
    // Holds at all three stages, because the status stays Connecting after the request has gone
    // out and changes to Waiting with a usable challenge.
    ASSERT_TRUE(shows(PairStatus::Connecting));
    // Checked before the challenge is sent, so this wakeup cannot be one that the code raised.
    EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify)) << "the new record is shown";
    if (stage == Stage::Code) {
      ASSERT_TRUE(challenge(*peer));
      EXPECT_TRUE(outgoing()->code);
      EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify)) << "the code is shown";
    }
    // Lets the runtime come to rest, so that the cancel meets the attempt in the wait that this
    // stage is about.
    ASSERT_TRUE(harness.runtime.settle());
    vm::engine::net::cancel_pairing(*engine);
    const auto outcome = ended(*attempt);
    ASSERT_TRUE(outcome) << "a cancel needs no time to pass";
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().outer(), "취소됨");
    if (peer) {
      EXPECT_TRUE(peer->closed_by_peer());
    }
    ASSERT_TRUE(harness.runtime.settle());
    EXPECT_FALSE(outgoing()) << "the cancelled attempt leaves the slot empty";
    EXPECT_TRUE(stored_nothing());
  }
}

// The older attempt ends after the newer one took the record, and must leave that record alone.
TEST_F(OutgoingPairTest, ANewerAttemptStopsTheOlderWhichNeverTouchesTheNewerRecord) {
  list_device(listener.endpoint().port());
  auto older = start();
  auto older_peer = request_arrived();
  ASSERT_TRUE(older_peer);
  // Puts a code and the status Waiting into the older record, so that anything left over from it
  // would stand out in the newer one.
  ASSERT_TRUE(challenge(*older_peer));

  // Starting the second attempt is what stops the first; cancel_pairing is not called until the
  // end of the test.
  auto newer = start();
  const auto stopped = ended(*older);
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(*stopped);
  EXPECT_EQ(stopped->error().outer(), "취소됨");
  EXPECT_TRUE(older_peer->closed_by_peer());
  auto newer_peer = request_arrived();
  ASSERT_TRUE(newer_peer);
  ASSERT_TRUE(harness.runtime.settle());
  // Comparing the whole record catches a late write by the older attempt: a failed status, a
  // message, its code or an emptied slot would each differ.
  EXPECT_EQ(outgoing(), (OutgoingPairView{.deviceId = kOtherId,
                                          .deviceName = kTableName,
                                          .code = std::nullopt,
                                          .status = PairStatus::Connecting,
                                          .message = std::nullopt}));

  // An ack is no challenge, so the newer attempt fails with its own text, which shows that it was
  // still live and owned the record.
  newer_peer->send_frame(R"({"type":"ack"})");
  ASSERT_TRUE(ended(*newer));
  EXPECT_EQ(outgoing()->message, "잘못된 응답");
  vm::engine::net::cancel_pairing(*engine);
  EXPECT_FALSE(outgoing()) << "cancelling a failed attempt clears its record";
  EXPECT_TRUE(stored_nothing());
}

}  // namespace
