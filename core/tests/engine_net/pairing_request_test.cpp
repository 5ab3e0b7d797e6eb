#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/net/pairing_request.hpp"
#include "engine_net/pairing_attempt.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "support/oversized_announcement.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::eventually;
using velmoranth_test::RawConnection;
using vm::engine::EngineState;
using vm::engine::PairCancel;
using vm::protocol::Plain;
using RequestOutcome = vm::util::Status;

constexpr const char* kOtherDeviceId = "7e8f9a0b-1c2d-4e3f-8a4b-5c6d7e8f9a0b";

// The test plays the answering device over a plain socket, so that it can answer what no engine would.
class PairingRequestTest : public velmoranth_test::PreparedEngineTest {
 protected:
  using Attempt = velmoranth_test::PairingAttempt;

  std::unique_ptr<Attempt> start() {
    return velmoranth_test::start_pairing(
        harness.runtime, *engine,
        {{kOtherDeviceId, "Desk", "windows", listener.endpoint().port(), std::nullopt},
         asio::ip::make_address("127.0.0.1")});
  }

  EngineState state() {
    return engine->with_state([](const EngineState& state) {
      EngineState copy;
      copy.config = state.config;
      copy.devices = state.devices;
      return copy;
    });
  }
};

std::string challenge_with_key(const std::string& public_key) {
  return vm::protocol::encode_plain(
      Plain{Plain::PairChallenge{velmoranth_test::pairing_fields(kOtherDeviceId, public_key)}});
}

std::string usable_challenge() { return challenge_with_key(velmoranth_test::usable_public_key()); }

TEST_F(PairingRequestTest, TheRequestCarriesThisDeviceAndAFreshPublicKey) {
  auto attempt = start();
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  const auto sent = peer->read_frame();
  ASSERT_TRUE(sent);
  const auto decoded = vm::protocol::decode_plain(*sent);
  ASSERT_TRUE(decoded) << decoded.error().full();
  const auto* request = std::get_if<Plain::PairRequest>(&decoded->message);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->v, 1u);
  EXPECT_EQ(request->id, own_id());
  EXPECT_EQ(request->port, (*engine)->port);
  const auto key = vm::util::base64_decode(request->publicKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 91u) << "the SubjectPublicKeyInfo of a P-256 point";
  std::move(*attempt->cancel).send(PairCancel{});
  ASSERT_TRUE(eventually([&] { return attempt->result->done(); }));
  EXPECT_TRUE(peer->closed_by_peer()) << "a cancel closes the connection";
}

TEST_F(PairingRequestTest, AnAcceptedChallengePastTheBoundsOfItsTextsIsStoredCutToThem) {
  const velmoranth_test::OversizedAnnouncement sent;
  auto fields = velmoranth_test::pairing_fields(kOtherDeviceId, velmoranth_test::usable_public_key());
  fields.name = sent.name;
  fields.platform = sent.platform;
  fields.os = sent.os;
  auto attempt = start();
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->read_frame()) << "the request";
  peer->send_frame(vm::protocol::encode_plain(Plain{Plain::PairChallenge{fields}}));
  ASSERT_TRUE(eventually([&] { return attempt->code().has_value(); }));
  peer->send_frame(R"({"type":"pair_result","accepted":true})");
  ASSERT_TRUE(eventually([&] { return attempt->result->done(); }));
  const auto outcome = attempt->result->take();
  ASSERT_TRUE(outcome) << outcome.error().full();

  const velmoranth_test::KeptAnnouncement kept;
  const EngineState stored = state();
  ASSERT_EQ(stored.config.peers.size(), 1u);
  EXPECT_TRUE(velmoranth_test::is_kept(stored.config.peers[0].name, kept.name));
  EXPECT_TRUE(velmoranth_test::is_kept(stored.config.peers[0].platform, kept.platform));
  ASSERT_TRUE(stored.devices.contains(kOtherDeviceId));
  EXPECT_TRUE(velmoranth_test::is_kept(stored.devices.at(kOtherDeviceId).os, kept.os));
}

// Every way the answering side can fail the exchange ends it with its text and stores nothing.
TEST_F(PairingRequestTest, EachFailedAnswerEndsTheAttemptWithItsTextAndStoresNothing) {
  struct Case {
    const char* what;
    // Plays the answering device once the request arrived; gives the attempt's outcome.
    std::function<std::optional<RequestOutcome>(velmoranth_test::EngineHarness&, RawConnection&, Attempt&)>
        play;
    std::string failure;
    bool timed_out = false;
    bool code_shown = false;
  };
  const auto answered = [](velmoranth_test::EngineHarness&, RawConnection&,
                           Attempt& attempt) -> std::optional<RequestOutcome> {
    if (!eventually([&] { return attempt.result->done(); })) return std::nullopt;
    return attempt.result->take();
  };
  // Sends `reply` after a challenge the attempt can use, once the attempt shows its code.
  const auto after_challenge = [answered](std::string reply) {
    return [answered, reply](velmoranth_test::EngineHarness& harness, RawConnection& peer,
                             Attempt& attempt) -> std::optional<RequestOutcome> {
      peer.send_frame(usable_challenge());
      if (!eventually([&] { return attempt.code().has_value(); })) return std::nullopt;
      peer.send_frame(reply);
      return answered(harness, peer, attempt);
    };
  };
  const Case cases[] = {
      {"no challenge within 20 s",
       [](velmoranth_test::EngineHarness& harness, RawConnection&, Attempt& attempt) {
         EXPECT_TRUE(harness.runtime.settle());
         return velmoranth_test::ends_at_limit(harness.clock, *attempt.result, 20s);
       },
       "응답 시간 초과", true},
      {"an error in place of the challenge",
       [answered](velmoranth_test::EngineHarness& harness, RawConnection& peer, Attempt& attempt) {
         peer.send_frame(R"({"type":"error","code":"bad_request","message":"invalid public key"})");
         return answered(harness, peer, attempt);
       },
       "invalid public key"},
      {"another message in place of the challenge",
       [answered](velmoranth_test::EngineHarness& harness, RawConnection& peer, Attempt& attempt) {
         peer.send_frame(R"({"type":"ack"})");
         return answered(harness, peer, attempt);
       },
       "잘못된 응답"},
      {"a challenge whose public key is unusable",
       [answered](velmoranth_test::EngineHarness& harness, RawConnection& peer, Attempt& attempt) {
         peer.send_frame(challenge_with_key("AAAA"));
         return answered(harness, peer, attempt);
       },
       "public key: not a DER SubjectPublicKeyInfo"},
      {"no result within 95 s of the code",
       [](velmoranth_test::EngineHarness& harness, RawConnection& peer,
          Attempt& attempt) -> std::optional<RequestOutcome> {
         peer.send_frame(usable_challenge());
         if (!eventually([&] { return attempt.code().has_value(); })) return std::nullopt;
         EXPECT_TRUE(harness.runtime.settle());
         return velmoranth_test::ends_at_limit(harness.clock, *attempt.result, 95s);
       },
       "응답 시간 초과", true, true},
      {"a refusal", after_challenge(R"({"type":"pair_result","accepted":false})"),
       "상대 기기에서 거절했습니다", false, true},
      {"an error in place of the result",
       after_challenge(R"({"type":"error","code":"internal","message":"disk full"})"), "disk full", false,
       true},
      {"another message in place of the result", after_challenge(R"({"type":"ack"})"), "잘못된 응답", false,
       true},
  };
  const EngineState before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto attempt = start();
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->read_frame()) << "the request";
    const auto outcome = c.play(harness, *peer, *attempt);
    ASSERT_TRUE(outcome) << "the attempt did not end when it should";
    ASSERT_FALSE(*outcome);
    if (c.timed_out) {
      EXPECT_TRUE(velmoranth_test::timed_out_with(*outcome, c.failure));
    } else {
      EXPECT_TRUE(outcome->error().outer().starts_with(c.failure)) << outcome->error().full();
    }
    EXPECT_EQ(attempt->code().has_value(), c.code_shown);
    EXPECT_TRUE(peer->closed_by_peer());
    ASSERT_TRUE(harness.runtime.settle());
    EXPECT_TRUE(state().config.peers.empty());
    EXPECT_EQ(state().devices, before.devices);
  }
}

}  // namespace
