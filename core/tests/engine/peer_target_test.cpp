/*
 * Checks how an address text is parsed and how a connection target is put together for a device
 * id. The target cases write a peer to a config on disk, prepare an engine from it, then rewrite
 * the live device row under the state lock before asking for the target, so that the stored peer
 * and the live row can disagree. The restart case instead runs two engines one after the other on
 * the same data directory, and what the first one saved has to reach the second.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/peer_target.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::engine::DeviceState;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::parse_ip_text;
using vm::engine::peer_target;

TEST(ParseIpText, TakesOnlyAWholeAddress) {
  struct Case {
    // A std::string rather than a char pointer, because two cases carry a NUL byte inside the
    // text.
    std::string text;
    // The address as printed after parsing, or nothing when the text must be refused.
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"192.168.0.5", "192.168.0.5"},
      {"::1", "::1"},
      {"fe80::1", "fe80::1"},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
      {"192.168.0.5:80", std::nullopt},
      {"[::1]", std::nullopt},
      {"fe80::1%lo", "fe80::1%lo"},
      {"fe80::1%1", "fe80::1%lo"},
      {"10.0.0.1%lo", std::nullopt},
      {"fe80::1%", std::nullopt},
      {"fe80::1%lo ", std::nullopt},
      {"fe80::1%l o", std::nullopt},
      {"fe80::1%lo%lo", std::nullopt},
      {"[fe80::1%lo]:80", std::nullopt},
      {std::string("fe80::1%lo\0x", 12), std::nullopt},
      {" 10.0.0.1", std::nullopt},
      {"10.0.0.1 ", std::nullopt},
      {std::string("10.0.0.1\0junk", 13), std::nullopt},
      {"10.0.1", std::nullopt},
      {"laptop.local", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_ip_text(c.text);
    // Compares printed forms, so a numeric zone comes back as a name: "fe80::1%1" prints as
    // "fe80::1%lo" where the loopback interface has index 1.
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->to_string()) : std::nullopt, c.address);
  }
}

TEST(PeerTarget, UsesTheDeviceRowFirstThenTheLastKnownAddressAndNeedsAUsableKey) {
  struct Case {
    const char* name;
    // Changes the peer before the config is written, so the engine loads the changed version.
    std::function<void(vm::store::PairedPeer&)> peer;
    // Changes the device row after the engine is prepared; an optional left empty means the peer
    // has no row at all.
    std::function<void(std::optional<DeviceState>&)> row;
    // Address and port as one text, with an IPv6 address in brackets; nothing means that no target
    // may be given.
    std::optional<std::string> endpoint;
    bool can_resume = false;
  };
  const auto no_change_peer = [](vm::store::PairedPeer&) {};
  const auto no_row = [](std::optional<DeviceState>& row) { row.reset(); };
  // Leaves the row as preparing the engine made it. The cases that write through the optional
  // depend on that row being there.
  const auto seeded_row = [](std::optional<DeviceState>&) {};
  const Case cases[] = {
      {"never seen: the last known address and port", no_change_peer, seeded_row, "192.168.0.5:42901"},
      {"no row at all", no_change_peer, no_row, "192.168.0.5:42901"},
      {"an IPv6 last address", [](auto& peer) { peer.lastIp = "fe80::1"; }, no_row, "[fe80::1]:42901"},
      {"a host name as last address", [](auto& peer) { peer.lastIp = "laptop.local"; }, no_row, std::nullopt},
      {"no last address", [](auto& peer) { peer.lastIp.reset(); }, no_row, std::nullopt},
      {"the row's address and port win", no_change_peer,
       [](auto& row) {
         row->address = asio::ip::make_address("10.0.0.2");
         row->port = 5000;
       },
       "10.0.0.2:5000"},
      {"a row without port uses the last port", no_change_peer,
       [](auto& row) {
         row->address = asio::ip::make_address("10.0.0.2");
         row->port = 0;
       },
       "10.0.0.2:42901"},
      {"a row listing resume", no_change_peer,
       [](auto& row) {
         row->caps = {"history", "resume"};
       },
       "192.168.0.5:42901", true},
      {"a key of 31 bytes",
       [](auto& peer) { peer.key = vm::util::base64_encode(std::vector<std::uint8_t>(31, 1)); }, seeded_row,
       std::nullopt},
      {"a key of 33 bytes",
       [](auto& peer) { peer.key = vm::util::base64_encode(std::vector<std::uint8_t>(33, 1)); }, seeded_row,
       std::nullopt},
      {"a key that is not base64", [](auto& peer) { peer.key = "not base64!"; }, seeded_row, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = paired_peer("peer-1", "Laptop", 9);
    peer.lastIp = "192.168.0.5";
    peer.lastPort = 42901;
    // Runs after the common address and port are set, so a case can replace or clear them.
    c.peer(peer);
    vm::store::Config stored;
    stored.deviceId = "self";
    stored.peers = {peer};
    EngineHarness harness;
    harness.write_config(stored);
    auto config = harness.config();
    config.credentialStoreEnabled = false;
    auto engine = harness.prepare(config);
    ASSERT_TRUE(engine) << engine.error().full();
    engine->with_state([&](EngineState& state) {
      std::optional<DeviceState> row;
      // Works on a copy, so that one function can express both a changed row and a missing one.
      if (state.devices.contains("peer-1")) row = state.devices.at("peer-1");
      c.row(row);
      // The old row has to go first: emplace does not overwrite an existing key, and a case
      // without a row needs it gone.
      state.devices.erase("peer-1");
      if (row) state.devices.emplace("peer-1", *row);
    });

    const auto target = peer_target(*engine, "peer-1");
    std::optional<std::string> endpoint;
    if (target) {
      // The brackets keep the port apart from the colons of an IPv6 address, as in
      // [fe80::1]:42901.
      endpoint = (target->addr.address().is_v6() ? "[" + target->addr.address().to_string() + "]"
                                                 : target->addr.address().to_string()) +
                 ":" + std::to_string(target->addr.port());
    }
    EXPECT_EQ(endpoint, c.endpoint);
    // The comparison above has already failed if a target was expected, and the checks below would
    // read an empty result.
    if (!target) continue;
    // The target carries the stored peer as the case changed it, not one altered to match the row.
    EXPECT_EQ(target->peer, peer);
    vm::crypto::SessionKey expected_key;
    // The peer was made with 9 as its key byte, so the decoded session key is 9 in each position.
    expected_key.fill(9);
    EXPECT_EQ(target->sessionKey, expected_key);
    EXPECT_EQ(target->canResume, c.can_resume);
  }
}

// A link-local address is of no use without its zone; the one a sighting brings must survive a restart.
TEST(PeerTarget, AScopedAddressOfASightingIsStoredAndReadBackWithItsScopeAtTheNextStart) {
  // Owns the data directory and the credentials that both runs share, so it has to outlive the
  // inner block.
  EngineHarness harness;
  vm::store::Config stored;
  stored.deviceId = "self";
  stored.peers = {paired_peer("peer-1")};
  harness.write_config(stored);
  const auto scoped = asio::ip::make_address("fe80::1%lo");
  // The test relies on the loopback interface having index 1; on a host where it differs, it stops
  // here.
  ASSERT_EQ(scoped.to_v6().scope_id(), 1u);
  {
    // The first run ends with its runtime, as with its process.
    EngineHarness first_run;
    auto config = first_run.config();
    config.dataDir = harness.data_dir();
    // Handed over by address: the first run uses the outer harness's credentials, which the second
    // run then finds again.
    config.credentials = &harness.credentials;
    auto first = first_run.prepare(std::move(config));
    ASSERT_TRUE(first) << first.error().full();
    vm::engine::upsert_device(*first, {"peer-1", "Laptop", "macos", std::nullopt, 42901}, scoped,
                              vm::engine::SightingSource::Announced);
    // The save is written after the engine lock is let go.
    ASSERT_TRUE(first_run.runtime.settle());
  }

  // This engine has seen no announcement of its own, so the address below can come only from what
  // the first run stored.
  auto next = harness.prepare();
  ASSERT_TRUE(next) << next.error().full();
  const auto target = peer_target(*next, "peer-1");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->addr, asio::ip::tcp::endpoint(scoped, 42901));
  EXPECT_EQ(target->addr.address().to_v6().scope_id(), 1u);
}

TEST(PeerTarget, GivesNoTargetForAnUnpairedDevice) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  engine->with_state([](EngineState& state) {
    DeviceState device;
    device.id = "stranger";
    // The row has a usable address and port, so the missing pairing is what denies the target.
    device.address = asio::ip::make_address("10.0.0.3");
    device.port = 42901;
    state.devices.emplace(device.id, device);
  });
  EXPECT_FALSE(peer_target(*engine, "stranger"));
}

}  // namespace
