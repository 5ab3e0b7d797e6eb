#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/identity.hpp"
#include "engine/net_timings.hpp"
#include "engine/net/pairing_request.hpp"
#include "engine/net/pairing_response.hpp"
#include "engine_net/pairing_attempt.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "support/engine_harness.hpp"
#include "support/oversized_announcement.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::eventually;
using velmoranth_test::raw_connect;
using velmoranth_test::RawConnection;
using velmoranth_test::ServedEngine;
using velmoranth_test::usable_public_key;
using vm::engine::EngineState;
using vm::engine::PairCancel;
using vm::protocol::Plain;

// What the snapshot shows of a pending request.
struct Pending {
  std::string requestId;
  vm::protocol::DeviceIdentity device;
  std::string address;
  std::string code;
};

using PairAttempt = velmoranth_test::PairingAttempt;

const auto kNoticeHold = vm::engine::net::NetTimings{}.pairNoticeHold;

// The cases below reach into the fixture, so all of it is open to them.
class PairingTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(responder.engine);
    auto prepared = asking.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    requester.emplace(*prepared);
  }

  vm::engine::net::PairingTarget responder_target() {
    return {vm::engine::local_identity(*responder.engine), asio::ip::make_address("127.0.0.1")};
  }

  std::unique_ptr<PairAttempt> start(vm::engine::net::PairingTarget target) {
    return velmoranth_test::start_pairing(asking.runtime, *requester, std::move(target));
  }

  std::vector<Pending> pending() {
    return responder.engine->with_state([](const EngineState& state) {
      std::vector<Pending> listed;
      for (const auto& request : state.incoming)
        listed.push_back({request.requestId, request.device, request.address, request.code});
      return listed;
    });
  }

  // Takes the answer sender of a pending request, as the pairing answer command does.
  std::optional<vm::runtime::OneShotSender<bool>> take_answer(const std::string& request_id) {
    return responder.engine->with_state(
        [&](EngineState& state) -> std::optional<vm::runtime::OneShotSender<bool>> {
          for (auto& request : state.incoming) {
            if (request.requestId == request_id && request.answer)
              return std::exchange(request.answer, std::nullopt);
          }
          return std::nullopt;
        });
  }

  static std::vector<vm::store::PairedPeer> peers_of(const vm::engine::Engine& engine) {
    return engine.with_state([](const EngineState& state) { return state.config.peers; });
  }
  static std::string id_of(const vm::engine::Engine& engine) {
    return engine.with_state([](const EngineState& state) { return state.config.deviceId; });
  }

  bool ended(PairAttempt& attempt) {
    return eventually([&] { return attempt.result->done(); });
  }

  ServedEngine responder;
  EngineHarness asking;
  std::optional<vm::engine::Engine> requester;
};

TEST_F(PairingTest, AnAcceptedRequestStoresEachDeviceOnTheOtherWithOneKeyAndCode) {
  auto attempt = start(responder_target());
  // The request is listed at once, and told of once it has waited the hold.
  ASSERT_TRUE(eventually([&] { return pending().size() == 1 && attempt->code(); }));
  ASSERT_TRUE(responder.harness.clock.advance(kNoticeHold - 1ns));
  EXPECT_TRUE(responder.harness.events->notices().empty());
  ASSERT_TRUE(responder.harness.clock.advance(1ns));
  const Pending request = pending().front();
  EXPECT_EQ(request.code, attempt->code());
  EXPECT_EQ(request.address, "127.0.0.1");
  EXPECT_EQ(request.device, vm::engine::local_identity(*requester));
  EXPECT_EQ(responder.harness.events->notices(),
            (std::vector<vm::engine::Notice>{{vm::engine::Notice::PairRequest{
                .device_name = request.device.name, .code = request.code}}}));

  auto answer = take_answer(request.requestId);
  ASSERT_TRUE(answer);
  std::move(*answer).send(true);
  ASSERT_TRUE(ended(*attempt));
  const auto result = attempt->result->take();
  ASSERT_TRUE(result) << result.error().full();

  ASSERT_TRUE(responder.harness.runtime.settle());
  EXPECT_TRUE(pending().empty());
  const auto asked = peers_of(*requester);
  const auto answered = peers_of(*responder.engine);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(asked[0].id, id_of(*responder.engine));
  EXPECT_EQ(answered[0].id, id_of(*requester));
  EXPECT_EQ(asked[0].key, answered[0].key);
  EXPECT_EQ(asked[0].key.size(), 44u);
  EXPECT_EQ(asked[0].lastIp, "127.0.0.1");
  EXPECT_EQ(asked[0].lastPort, (*responder.engine)->port);
  EXPECT_EQ(answered[0].lastIp, "127.0.0.1");
  EXPECT_EQ(answered[0].lastPort, (*requester)->port) << "the advertised port, not the connection's";
  EXPECT_EQ(answered[0].pairedAt, responder.harness.clock.wall_ms());
  EXPECT_TRUE(answered[0].autoSend);
  EXPECT_EQ(answered[0].historySyncedMs, 0);
  EXPECT_TRUE(requester->with_state(
      [&](const EngineState& state) { return state.devices.contains(id_of(*responder.engine)); }));
  EXPECT_EQ(responder.harness.events->notices().size(), 1u) << "no further notice after the exchange";
}

TEST_F(PairingTest, EveryOtherOutcomeStoresNothing) {
  struct Case {
    const char* what;
    // Plays the case once the request is pending; `first` is the attempt under test.
    std::function<void(PairingTest&, PairAttempt& first, const Pending& request)> act;
    std::string failure;
  };
  const Case cases[] = {
      {"the user refuses",
       [](PairingTest& test, PairAttempt&, const Pending& request) {
         std::move(*test.take_answer(request.requestId)).send(false);
       },
       "상대 기기에서 거절했습니다"},
      {"the user does not answer within 90 s, then answers",
       [](PairingTest& test, PairAttempt& first, const Pending& request) {
         auto late = test.take_answer(request.requestId);
         ASSERT_TRUE(test.responder.harness.clock.advance(90s - 1ns));
         EXPECT_FALSE(first.result->done());
         EXPECT_EQ(test.pending().size(), 1u);
         ASSERT_TRUE(test.responder.harness.clock.advance(1ns));
         ASSERT_TRUE(test.ended(first));
         std::move(*late).send(true);
       },
       "상대 기기에서 거절했습니다"},
      {"the requester cancels",
       [](PairingTest& test, PairAttempt& first, const Pending&) {
         std::move(*first.cancel).send(PairCancel{});
         ASSERT_TRUE(test.ended(first));
         EXPECT_TRUE(eventually([&] { return test.pending().empty(); }))
             << "withdrawn when the requester goes";
       },
       "취소됨"},
      {"a newer request of the same device",
       [](PairingTest& test, PairAttempt& first, const Pending& request) {
         auto second = test.start(test.responder_target());
         ASSERT_TRUE(test.ended(first));
         ASSERT_TRUE(eventually([&] {
           const auto listed = test.pending();
           return listed.size() == 1 && listed[0].requestId != request.requestId;
         }));
         std::move(*second->cancel).send(PairCancel{});
         ASSERT_TRUE(test.ended(*second));
       },
       "상대 기기에서 거절했습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto attempt = start(responder_target());
    ASSERT_TRUE(eventually([&] { return pending().size() == 1; }));
    c.act(*this, *attempt, pending().front());
    ASSERT_TRUE(ended(*attempt));
    const auto result = attempt->result->take();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outer(), c.failure);
    ASSERT_TRUE(responder.harness.runtime.settle());
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(peers_of(*requester).empty());
    EXPECT_TRUE(peers_of(*responder.engine).empty());
  }
}

TEST_F(PairingTest, AChallengeFromAnotherDeviceEndsTheAttemptBeforeAnyCodeAndStoresNothing) {
  auto target = responder_target();
  target.device.id = "7e8f9a0b-1c2d-4e3f-8a4b-5c6d7e8f9a0b";
  const auto devices_before = requester->with_state([](const EngineState& state) { return state.devices; });
  auto attempt = start(target);
  ASSERT_TRUE(ended(*attempt));
  const auto result = attempt->result->take();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outer(), "다른 기기가 응답했습니다 (주소가 바뀜)");
  EXPECT_FALSE(attempt->code());
  EXPECT_TRUE(peers_of(*requester).empty());
  EXPECT_EQ(requester->with_state([](const EngineState& state) { return state.devices; }), devices_before);
  EXPECT_TRUE(eventually([&] { return pending().empty(); }));
  EXPECT_TRUE(peers_of(*responder.engine).empty());
}

// A pair request as any host on the network could send it.
std::string pair_request(const std::string& id, const std::string& public_key) {
  return vm::protocol::encode_plain(
      Plain{Plain::PairRequest{velmoranth_test::pairing_fields(id, public_key)}});
}

std::string device_id(int n) { return "0000000" + std::to_string(n) + "-aaaa-4aaa-8aaa-aaaaaaaaaaaa"; }

TEST_F(PairingTest, AnUnusablePublicKeyIsRefusedAndNothingIsListed) {
  auto client = raw_connect(responder.endpoint());
  client.send_frame(pair_request(device_id(1), "not base64!"));
  EXPECT_EQ(client.read_frame(), R"({"type":"error","code":"bad_request","message":"invalid public key"})");
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(responder.harness.events->notices().empty());
}

TEST_F(PairingTest, ARequestWhoseIdIsNoUuidTextIsRefusedBeforeAnyChallenge) {
  for (const std::string& id : velmoranth_test::ids_not_uuid) {
    SCOPED_TRACE(id);
    auto client = raw_connect(responder.endpoint());
    client.send_frame(pair_request(id, usable_public_key()));
    EXPECT_EQ(client.read_frame(), R"({"type":"error","code":"bad_request","message":"invalid device id"})");
    EXPECT_TRUE(client.closed_by_peer());
  }
  ASSERT_TRUE(responder.harness.runtime.settle());
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(responder.harness.events->notices().empty());
  EXPECT_TRUE(responder.engine->with_state([](const EngineState& state) { return state.devices.empty(); }));
}

TEST_F(PairingTest, ARequestPastTheBoundsOfItsTextsIsListedAndNoticedCutToThem) {
  const velmoranth_test::OversizedAnnouncement sent;
  auto fields = velmoranth_test::pairing_fields(device_id(1), usable_public_key());
  fields.name = sent.name;
  fields.platform = sent.platform;
  fields.os = sent.os;
  auto client = raw_connect(responder.endpoint());
  client.send_frame(vm::protocol::encode_plain(Plain{Plain::PairRequest{fields}}));
  ASSERT_TRUE(client.read_frame()) << "the challenge";
  ASSERT_TRUE(responder.harness.clock.advance(kNoticeHold));

  const velmoranth_test::KeptAnnouncement kept;
  const auto listed = pending();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(velmoranth_test::is_kept(listed[0].device.name, kept.name));
  EXPECT_TRUE(velmoranth_test::is_kept(listed[0].device.platform, kept.platform));
  EXPECT_TRUE(velmoranth_test::is_kept(listed[0].device.os, kept.os));
  EXPECT_EQ(responder.harness.events->notices(),
            (std::vector<vm::engine::Notice>{
                {vm::engine::Notice::PairRequest{.device_name = kept.name, .code = listed[0].code}}}));
}

TEST_F(PairingTest, ARequesterThatSaysMoreThanItsRequestIsTakenForGoneAtOnce) {
  auto client = raw_connect(responder.endpoint());
  client.send(velmoranth_test::frame_of(pair_request(device_id(1), usable_public_key())) + "x");
  ASSERT_TRUE(client.read_frame()) << "the challenge";
  EXPECT_FALSE(client.read_frame()) << "no result for a requester that broke the exchange";
  ASSERT_TRUE(responder.harness.runtime.settle());
  EXPECT_TRUE(pending().empty());
}

TEST_F(PairingTest, PendingRequestsAreBoundedInAllAndPerAddressWithoutNoticesPastTheBound) {
  const auto from = [](int host) { return asio::ip::make_address("127.0.0." + std::to_string(host)); };
  std::vector<RawConnection> waiting;
  const auto ask = [&](int host, int device) {
    waiting.push_back(raw_connect(responder.endpoint(), from(host)));
    waiting.back().send_frame(pair_request(device_id(device), usable_public_key()));
    ASSERT_TRUE(waiting.back().read_frame()) << "the challenge";
  };
  // Past a bound the request still gets its challenge, then a refusal, and leaves no trace.
  const auto refused = [&](int host, int device) {
    auto client = raw_connect(responder.endpoint(), from(host));
    client.send_frame(pair_request(device_id(device), usable_public_key()));
    const auto challenge = client.read_frame();
    ASSERT_TRUE(challenge);
    EXPECT_TRUE(
        std::holds_alternative<Plain::PairChallenge>(vm::protocol::decode_plain(*challenge)->message));
    EXPECT_EQ(client.read_frame(), R"({"type":"pair_result","accepted":false,"reason":"rejected"})");
    EXPECT_TRUE(client.closed_by_peer());
    ASSERT_TRUE(responder.harness.runtime.settle());
    EXPECT_FALSE(responder.engine->with_state(
        [&](const EngineState& state) { return state.devices.contains(device_id(device)); }));
  };

  ask(2, 1);
  ASSERT_TRUE(eventually([&] { return pending().size() == 1; }));
  {
    SCOPED_TRACE("a second request from one address");
    refused(2, 5);
    EXPECT_EQ(pending().size(), 1u);
  }
  ask(3, 2);
  ask(4, 3);
  ASSERT_TRUE(eventually([&] { return pending().size() == 3; }));
  ASSERT_TRUE(responder.harness.clock.advance(kNoticeHold));
  {
    SCOPED_TRACE("a fourth request");
    refused(5, 4);
    EXPECT_EQ(pending().size(), 3u);
  }
  EXPECT_EQ(responder.harness.events->notices().size(), 3u);
  {
    SCOPED_TRACE("a refused request naming a listed device");
    auto client = raw_connect(responder.endpoint(), from(2));
    client.send_frame(pair_request(device_id(2), usable_public_key()));
    ASSERT_TRUE(client.read_frame()) << "the challenge";
    EXPECT_EQ(client.read_frame(), R"({"type":"pair_result","accepted":false,"reason":"rejected"})");
    ASSERT_TRUE(responder.harness.runtime.settle());
    EXPECT_EQ(pending().size(), 3u);
    EXPECT_TRUE(waiting[1].silent()) << "the listed request of that device still waits";
  }

  // A device asking again replaces its own request: the bound counts after the replacement.
  ask(2, 1);
  EXPECT_EQ(waiting[0].read_frame(), R"({"type":"pair_result","accepted":false,"reason":"rejected"})");
  ASSERT_TRUE(
      eventually([&] { return pending().size() == 3 && pending().back().device.id == device_id(1); }));
}

// Each "pairRequest" notice brings the main window forward, and any host may ask again and again.
class PairNoticeTest : public PairingTest {
 protected:
  // Asks from 127.0.0.`host` as device `device` and leaves the request waiting.
  RawConnection ask(int host, int device) {
    auto client =
        raw_connect(responder.endpoint(), asio::ip::make_address("127.0.0." + std::to_string(host)));
    EXPECT_TRUE(client.send_frame(pair_request(device_id(device), usable_public_key())));
    EXPECT_TRUE(client.read_frame()) << "the challenge";
    return client;
  }

  // The requester goes, as its user's cancel closes the connection; the answering side sees it.
  static void withdraw(RawConnection& client) {
    client.shutdown_write();
    EXPECT_TRUE(client.ended_in_order()) << "withdrawn without a result";
  }

  std::size_t notices() const { return responder.harness.events->notices().size(); }
};

TEST_F(PairNoticeTest, RequestsWithdrawnRightAfterTheChallengeRaiseNone) {
  for (int i = 0; i < 500; ++i) {
    auto client = ask(2, i % 10);
    withdraw(client);
  }
  ASSERT_TRUE(responder.harness.clock.advance(kNoticeHold));
  EXPECT_EQ(notices(), 0u);
  EXPECT_TRUE(pending().empty());
}

TEST_F(PairNoticeTest, OneAddressRaisesAtMostOneInTenSeconds) {
  auto& clock = responder.harness.clock;
  auto first = ask(2, 1);
  ASSERT_TRUE(clock.advance(kNoticeHold));
  ASSERT_EQ(notices(), 1u);
  const auto first_notice = clock.now();
  // Each step asks once its wait is over (when it names one: how long after the first notice its hold
  // ends), and the request goes again once the hold has passed.
  struct Step {
    const char* what;
    int host;
    int device;
    std::optional<vm::runtime::Clock::Duration> holdEndsAfter;
    std::size_t notices;
  };
  const Step steps[] = {
      {"the same device asking again", 2, 1, std::nullopt, 1},
      {"another device from that address", 2, 2, std::nullopt, 1},
      {"another address", 3, 3, std::nullopt, 2},
      {"a hold that ends 1 ns before ten seconds have passed", 2, 4,
       vm::engine::net::pair_notice_interval - 1ns, 2},
      {"a hold that ends later", 2, 5, std::nullopt, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.holdEndsAfter) {
      ASSERT_TRUE(clock.advance(first_notice + *step.holdEndsAfter - kNoticeHold - clock.now()));
    }
    auto client = ask(step.host, step.device);
    ASSERT_TRUE(clock.advance(kNoticeHold));
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_EQ(notices(), step.notices);
    withdraw(client);
  }
}

}  // namespace
