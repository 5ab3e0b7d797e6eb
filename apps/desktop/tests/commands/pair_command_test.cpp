/*
 * Pairs two engines over loopback and checks what each keeps after an accepted and a refused
 * request. The "pair" call stays open while the test plays the other user, so its reply is
 * recorded and waited for instead of being read at once. The order is start_pair, then
 * answer_when_codes_match, then the wait for the reply, and only then the comparison of snapshots
 * and stored peers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine_net/served_engine.hpp"
#include "util/json.hpp"

namespace velmoranth_test {
namespace {

namespace commands = velmoranth_desktop_lib::commands;
namespace engine_ns = velmoranth_core::engine;

// The id this engine is given in SetUp, looked for again in the peer that the other device stores.
constexpr const char* kAskingId = "2c4e6a8b-1d3f-4a5b-8c7d-9e0f1a2b3c4d";

// Returns a copy of the list, so it can be compared after the state has been let go.
std::vector<velmoranth_core::store::PairedPeer> peers_of(const engine_ns::Engine& engine) {
  return engine.with_state([](const engine_ns::EngineState& state) { return state.config.peers; });
}

// This device asks through "pair"; the other device is a second engine with the real accept loop, whose user
// answers through "respond_pair" of its own commands. Both listen on 127.0.0.1, discovery off.
class PairCommand : public CommandsFixture {
 protected:
  void SetUp() override {
    // The lines below dereference this engine, so a failed start has to end SetUp here.
    ASSERT_TRUE(responder.engine);
    // Another device takes only a UUID text for an id.
    prepare({}, {}, kAskingId);
    const auto other = engine_ns::local_identity(*responder.engine);
    // The "pair" call passes only a device id, so with discovery off the address and port have to
    // be put in the device table by hand.
    engine_ns::upsert_device(*engine, {other.id, other.name, other.platform, other.os, other.port},
                             asio::ip::make_address("127.0.0.1"), engine_ns::SightingSource::Announced);
    // The context is built with an empty engine slot; respond_pair needs it filled to find the
    // request.
    responder_context.engine.with([&](auto& slot) { slot = *responder.engine; });
  }

  std::string responder_id() const { return engine_ns::local_identity(*responder.engine).id; }

  // Starts "pair" with the other device; its answers arrive in the returned record.
  RecordedReply start_pair() { return call("pair", R"({"deviceId":")" + responder_id() + R"("})"); }

  // Waits for the request on the other device and for this device's code, and has the other user answer
  // once both show the same code.
  void answer_when_codes_match(bool accept) {
    // Kept outside the poll, so the id and code used below come from the same snapshot that ended
    // the wait. A fatal failure in this method ends only the method, and the test then goes on to
    // its own wait for the reply.
    std::optional<engine_ns::PairRequestView> request;
    ASSERT_TRUE(eventually([&] {
      const auto shown = engine_ns::build_snapshot(*responder.engine, false).incoming;
      const auto outgoing = engine_ns::build_snapshot(*engine, false).outgoing;
      // A request listed on the other device is not enough: until this side is Waiting, its code
      // cannot be counted on. More than one request also keeps the poll going, as it would be
      // unclear which one to answer.
      if (shown.size() != 1 || !outgoing || outgoing->status != engine_ns::PairStatus::Waiting) return false;
      request = shown.front();
      return true;
    }));
    EXPECT_EQ(engine_ns::build_snapshot(*engine, false).outgoing->code, request->code);
    RecordedReply answered;
    // The same command table as for this device, but with the other device's context, which
    // decides whose request gets the answer.
    commands::invoke(table, responder_context,
                     {.window = "main",
                      .name = "respond_pair",
                      .args = R"({"requestId":")" + request->requestId + R"(","accept":)" +
                              (accept ? "true" : "false") + "}",
                      .reply = answered.reply("respond_pair")});
    EXPECT_EQ(answered.only(), success("null"));
  }

  // Stands before responder_context, which is initialised from its runtime: members are built in
  // the order of declaration and destroyed in reverse.
  ServedEngine responder;
  velmoranth_desktop_lib::quick::QuickState responder_quick;
  // Windows, hot keys and opener come from the fixture; the runtime, engine and quick state are
  // the other device's own.
  commands::CommandContext responder_context{.runtime = responder.harness.runtime,
                                             .engine = {},
                                             .windows = windows,
                                             .hot_keys = hot_keys,
                                             .opener = opener,
                                             .quick = responder_quick,
                                             .hide_quick_window = [] {}};
};

TEST_F(PairCommand, AnAcceptedPairingStoresEachDeviceOnTheOtherAndPairingAgainReplacesTheKey) {
  std::optional<std::string> first_key;
  // The second round starts with the peers stored by the first, so the sizes of 1 below show that
  // an entry is replaced and not added.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first pairing" : "pairing again");
    const RecordedReply reply = start_pair();
    answer_when_codes_match(true);
    ASSERT_TRUE(eventually([&] { return !reply.answers().empty(); }));
    EXPECT_EQ(reply.only(), success("null"));
    // The reply speaks only for the asking side, so both runtimes come to rest before the stored
    // peers are compared.
    ASSERT_TRUE(harness.runtime.settle());
    ASSERT_TRUE(responder.harness.runtime.settle());

    const auto snapshot = engine_ns::build_snapshot(*engine, false);
    EXPECT_FALSE(snapshot.outgoing) << "a success leaves no record";
    const auto asked = peers_of(*engine);
    const auto answered = peers_of(*responder.engine);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(asked[0].id, responder_id());
    EXPECT_EQ(answered[0].id, kAskingId);
    EXPECT_EQ(asked[0].key.size(), 44u);
    // Both devices must hold one key; a replacement on one side alone would show here in the
    // second round.
    EXPECT_EQ(asked[0].key, answered[0].key);
    EXPECT_EQ(asked[0].lastIp, "127.0.0.1");
    EXPECT_TRUE(asked[0].autoSend);
    ASSERT_EQ(snapshot.devices.size(), 1u);
    EXPECT_TRUE(snapshot.devices[0].paired);
    EXPECT_TRUE(snapshot.devices[0].autoSend);
    // Empty in the first round, so the keys are compared only in the second.
    if (first_key) {
      EXPECT_NE(asked[0].key, *first_key) << "a new pairing brings a new key";
    }
    first_key = asked[0].key;
  }
  EXPECT_TRUE(harness.events->notices().empty()) << "the asking side raises no notice";
}

TEST_F(PairCommand, ARefusalRejectsTheCallAndLeavesTheFailedRecordWithTheCode) {
  const RecordedReply reply = start_pair();
  answer_when_codes_match(false);
  ASSERT_TRUE(eventually([&] { return !reply.answers().empty(); }));
  EXPECT_EQ(reply.only(), failure("상대 기기에서 거절했습니다"));
  ASSERT_TRUE(harness.runtime.settle());
  const auto outgoing = engine_ns::build_snapshot(*engine, false).outgoing;
  // The record is dereferenced below, so the test cannot go on without it.
  ASSERT_TRUE(outgoing);
  EXPECT_EQ(outgoing->status, engine_ns::PairStatus::Failed);
  EXPECT_EQ(outgoing->message, "상대 기기에서 거절했습니다");
  EXPECT_TRUE(outgoing->code);
  EXPECT_TRUE(peers_of(*engine).empty());
  EXPECT_TRUE(peers_of(*responder.engine).empty());

  // No attempt is running any more, yet the failed record is still there; cancel_pair is also what
  // clears it.
  EXPECT_EQ(answer("cancel_pair"), success("null"));
  EXPECT_FALSE(engine_ns::build_snapshot(*engine, false).outgoing);
}

}  // namespace
}  // namespace velmoranth_test
