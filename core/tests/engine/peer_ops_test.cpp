/*
 * Checks the operations that change paired peers: switching automatic sending, pairing again and
 * forgetting. Each touches several places at once, namely the peer list and queues in the engine
 * state, config.json and outbox.json, the credential store and the device rows. PeerWorld prepares
 * them all with two peers and then deletes config.json, so a file found later was written by the
 * operation under test. The files are written after an operation returns, so the tests settle the
 * runtime before they read them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/peer_ops.hpp"
#include "engine/receiving/transfer_keys.hpp"
#include "store/config.hpp"
#include "store/keystore.hpp"
#include "store/outbox.hpp"
#include "support/engine_harness.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::store::Outbox;
using vm::store::OutItem;
using vm::store::PairedPeer;

// An engine with the paired peers "a" and "b" (their keys already in the credential store), a queue for
// each and a device row for "a" that shows a failed send.
class PeerWorld {
 public:
  PeerWorld() {
    vm::store::Config stored;
    stored.deviceId = "this-device";
    stored.peers = {paired_peer("a", "Laptop", 1), paired_peer("b", "Phone", 2)};
    // "a" starts with automatic sending off and "b" is left as paired_peer makes it, so the cases
    // below can switch either way.
    stored.peers[0].autoSend = false;
    harness.write_config(stored);
    auto prepared = harness.prepare();
    // GoogleTest's ASSERT macros cannot be used in a constructor. The failure is recorded, engine
    // stays empty, and the tests check for that before they use it.
    if (!prepared) {
      ADD_FAILURE() << prepared.error().full();
      return;
    }
    engine.emplace(*prepared);
    // at() throws for a missing key, so this relies on prepare() having made a device row for "a".
    engine->with_state([](EngineState& state) {
      state.outbox = {{"a", {{"e1", 1}, {"e2", 2}, {"e3", 3}}}, {"b", {{"e1", 1}}}};
      state.devices.at("a").lastError = "연결 시간 초과";
    });
    // Each operation must write the files itself.
    std::filesystem::remove(harness.data_dir() / "config.json");
  }

  // The lambda returns a copy of the list, so the caller does not hold on to the state after
  // with_state has ended.
  std::vector<PairedPeer> peers() const {
    return engine->with_state([](const EngineState& state) { return state.config.peers; });
  }
  std::vector<std::string> peer_ids() const {
    std::vector<std::string> ids;
    for (const auto& peer : peers()) ids.push_back(peer.id);
    return ids;
  }
  Outbox outbox() const {
    return engine->with_state([](const EngineState& state) { return state.outbox; });
  }
  std::optional<std::string> credential(const std::string& peer_id) const {
    return harness.credentials.secret(vm::store::keystore::service,
                                      vm::store::keystore::user_name("this-device", peer_id));
  }
  bool file_exists(const char* name) const { return std::filesystem::exists(harness.data_dir() / name); }

  // Declared before engine, so that the engine handle is destroyed first and the harness outlives
  // it.
  EngineHarness harness;
  std::optional<Engine> engine;
};

class PeerOps : public ::testing::Test, protected PeerWorld {
 protected:
  // Runs after the PeerWorld base is built and ends a test before its body would dereference an
  // empty optional.
  void SetUp() override { ASSERT_TRUE(engine.has_value()); }
};

TEST(PeerAutoSend, DropsTheQueueOnlyWhenTurnedOff) {
  // Switching "b" off drops b's queue alone; a's queue stays although "a" is off already, because
  // the switch itself does the dropping. An unknown id changes neither peers nor queues.
  const struct {
    const char* name;
    const char* id;
    bool on;
    std::vector<bool> autoSend;  // of "a" and "b" afterwards
    std::vector<std::string> queued;
  } cases[] = {
      {"off", "b", false, {false, false}, {"a"}},
      {"on", "a", true, {true, true}, {"a", "b"}},
      {"off for an unknown id", "z", false, {false, true}, {"a", "b"}},
      {"on for an unknown id", "z", true, {false, true}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerWorld world;
    ASSERT_TRUE(world.engine.has_value());
    std::filesystem::remove(world.harness.data_dir() / "outbox.json");

    // The function is found through the namespace of its Engine argument, which is why no using
    // declaration names it.
    set_peer_auto_send(*world.engine, c.id, c.on);
    ASSERT_TRUE(world.harness.runtime.settle());  // the files are written after the operation returns

    std::vector<bool> auto_send;
    for (const auto& peer : world.peers()) auto_send.push_back(peer.autoSend);
    EXPECT_EQ(auto_send, c.autoSend);
    std::vector<std::string> queued;
    for (const auto& [id, items] : world.outbox()) queued.push_back(id);
    EXPECT_EQ(queued, c.queued);
    ASSERT_TRUE(world.file_exists("config.json"));
    // Read back from disk, so the check covers what was saved and not just the state in memory.
    const auto saved = vm::store::load_config(world.harness.data_dir()).config;
    ASSERT_EQ(saved.peers.size(), 2u);
    EXPECT_EQ((std::vector<bool>{saved.peers[0].autoSend, saved.peers[1].autoSend}), c.autoSend);
    // The outbox file is written whenever the switch goes off, queue or not.
    EXPECT_EQ(world.file_exists("outbox.json"), !c.on);
    if (!c.on) {
      // The saved queues must equal those in memory, also for an unknown id, where nothing was
      // dropped.
      EXPECT_EQ(vm::store::load_outbox(world.harness.data_dir()).outbox, world.outbox());
    }
    EXPECT_TRUE(world.harness.take_wakeup((*world.engine)->snapshotNotify));
  }
}

TEST_F(PeerOps, PairingAgainReplacesTheRecordAtTheEndAndStoresTheNewKey) {
  PairedPeer again = paired_peer("a", "Laptop (new)", 9);
  add_paired_peer(*engine, again);
  ASSERT_TRUE(harness.runtime.settle());

  // "a" stood first. The new record is appended, not put in the old place.
  EXPECT_EQ(peer_ids(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(peers().back(), again);
  EXPECT_EQ(credential("a"), again.key);
  const auto saved = vm::store::load_config(harness.data_dir()).config;
  ASSERT_EQ(saved.peers.size(), 2u);
  EXPECT_EQ(saved.peers[1].name, "Laptop (new)");
  EXPECT_EQ(saved.peers[1].key, "");  // held by the credential store
  // Pairing again keeps the three items that were already waiting for "a".
  EXPECT_EQ(outbox().at("a").size(), 3u);
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));
}

TEST_F(PeerOps, ForgettingAPeerKeepsNothingOfItButItsDeviceRowAndItsHistory) {
  // A transfer key for each peer, so the test can see that forgetting "a" leaves the key of "b"
  // alone.
  remember_transfer_key(*engine, "a", "entry-1-600000");
  remember_transfer_key(*engine, "b", "entry-2-600000");
  vm::store::HistoryEntry from_a;
  from_a.id = "from-a";
  from_a.sourceId = "a";
  engine->with_state([&](EngineState& state) { state.history.push_back(from_a); });
  // Read now, because the record that holds it is gone after forget_peer.
  const std::string key_a = peers()[0].key;
  ASSERT_EQ(credential("a"), key_a);

  forget_peer(*engine, "a");
  ASSERT_TRUE(harness.runtime.settle());

  EXPECT_EQ(peer_ids(), std::vector<std::string>{"b"});
  EXPECT_EQ(outbox(), (Outbox{{"b", {OutItem{"e1", 1}}}}));
  EXPECT_EQ(vm::store::load_outbox(harness.data_dir()).outbox, outbox());
  EXPECT_EQ(vm::store::load_config(harness.data_dir()).config.peers.size(), 1u);
  EXPECT_EQ(credential("a"), std::nullopt);
  EXPECT_TRUE(credential("b").has_value());
  EXPECT_FALSE(has_transfer_key(*engine, "a", "entry-1-600000"));
  EXPECT_TRUE(has_transfer_key(*engine, "b", "entry-2-600000"));
  engine->with_state([&](const EngineState& state) {
    // A failed ASSERT in here leaves just the lambda, which protects the at() and index calls
    // after it; the test body goes on.
    ASSERT_TRUE(state.devices.contains("a"));
    EXPECT_EQ(state.devices.at("a").lastError, std::nullopt);
    ASSERT_EQ(state.history.size(), 1u);
    EXPECT_EQ(state.history[0].sourceId, "a");
  });
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));

  // Pairing again with the very same key must store it again.
  add_paired_peer(*engine, paired_peer("a", "Laptop", 1));
  // Read without settling first, so the key has to be in the store by the time add_paired_peer
  // returns. If forgetting had left a note that this key was already stored, the write could be
  // skipped and nothing would be found.
  EXPECT_EQ(credential("a"), key_a);
}

TEST_F(PeerOps, ForgettingAnUnknownDeviceStillRewritesBothFilesAndNotifies) {
  // With config.json already removed by the constructor, neither file exists now, so finding both
  // later proves that they were written.
  std::filesystem::remove(harness.data_dir() / "outbox.json");
  forget_peer(*engine, "z");
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_EQ(peer_ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(file_exists("config.json"));
  EXPECT_TRUE(file_exists("outbox.json"));
  EXPECT_EQ(outbox().size(), 2u);
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));
}

}  // namespace
