/*
 * Tests the table of known devices: what a sighting, a sealed frame or a cancelled transfer
 * changes in memory and in config.json, and which wakeups, probes and log lines follow. The usual
 * path is to prepare an engine from a written configuration, feed it sightings, move the fake
 * clock and compare the row, the paired record and the file. The wakeups and the file are consumed
 * by looking at them, so a later look shows only what came after. Tests that depend on probes set
 * the network's answer before the step that causes the probe, because a sighting can start one at
 * once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine/receiving/transfer_keys.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::engine::DeviceState;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::Sighting;
using vm::engine::upsert_device;

const asio::ip::address kTableHome = asio::ip::make_address("192.168.1.20");

// The baseline sighting. The tests copy it and alter one field, so a difference in the outcome can
// be put down to that field.
Sighting phone() { return {"phone", "Phone", "android", "Android 14", 42901}; }

// An engine whose configuration names this device "self" and pairs "peer-1" (Laptop, macos).
Engine prepare(EngineHarness& harness, std::vector<vm::store::PairedPeer> peers = {paired_peer("peer-1")}) {
  // The configuration must be on disk before harness.prepare, which reads it to build the engine.
  // The prepared table already holds a row for each paired peer, and several tests below reach for
  // those rows without a sighting first.
  vm::store::Config stored;
  stored.deviceId = "self";
  stored.peers = std::move(peers);
  harness.write_config(stored);
  auto engine = harness.prepare();
  EXPECT_TRUE(engine) << engine.error().full();
  return *engine;
}

// Returns a copy. The id must be in the table: at() throws for an unknown one, which fails the
// test.
DeviceState row(const Engine& engine, const std::string& id) {
  return engine.with_state([&](const EngineState& state) { return state.devices.at(id); });
}

// "config.json" once the writes under way have ended.
std::optional<vm::store::Config> config_on_disk(EngineHarness& harness) {
  // Saving happens in the background, so without this wait a read could miss a write that was just
  // started or find the file before it is complete. A missing or unparsable file gives nothing.
  EXPECT_TRUE(harness.runtime.settle());
  std::ifstream in(harness.data_dir() / "config.json", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = vm::store::parse_config(bytes);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// The bound is exclusive: 14.9 s still counts as online and exactly 15 s does not. A stamp later
// than now counts as online too, as happens when the clock reads earlier than it did at the
// sighting.
TEST(Online, ASightingCountsForLessThanFifteenSecondsOrWhenStampedLater) {
  const auto now = vm::runtime::Clock::Instant(std::chrono::hours(1000));
  struct Case {
    const char* name;
    std::optional<vm::runtime::Clock::Instant> last_seen;
    bool online;
  };
  const Case cases[] = {
      {"never seen", std::nullopt, false},
      {"14.9 s ago", now - 14900ms, true},
      {"15 s ago", now - 15s, false},
      {"in the future", now + 5s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    device.lastSeen = c.last_seen;
    EXPECT_EQ(vm::engine::is_online(device, now), c.online);
  }
}

// A second sighting wakes the snapshot pusher only when the row was offline or something it shows changed.
TEST(UpsertDevice, ASecondSightingCountsAsAChangeOnlyWhenSomethingMoved) {
  // made_offline clears the row's stamp between the two sightings, and change tells whether the
  // second one must wake the snapshot pusher.
  struct Case {
    const char* name;
    vm::runtime::Clock::Duration gap;
    Sighting second;
    asio::ip::address address;
    bool made_offline;
    bool change;
  };
  Sighting new_port = phone();
  new_port.port = 42902;
  // A sighting that says nothing of the operating system is no change: the row keeps the "Android
  // 14" it learned before.
  Sighting no_os = phone();
  no_os.os.reset();
  Sighting new_name = phone();
  new_name.name = "Phone 2";
  Sighting new_os = phone();
  new_os.os = "Android 15";
  const Case cases[] = {
      {"same 10 s later", 10s, phone(), kTableHome, false, false},
      {"same 14.9 s later", 14900ms, phone(), kTableHome, false, false},
      {"same 15 s later", 15s, phone(), kTableHome, false, true},
      {"same 16 s later", 16s, phone(), kTableHome, false, true},
      {"new port", 1s, new_port, kTableHome, false, true},
      {"no os", 1s, no_os, kTableHome, false, false},
      {"new os", 1s, new_os, kTableHome, false, true},
      {"new name", 1s, new_name, kTableHome, false, true},
      {"new address", 1s, phone(), asio::ip::make_address("192.168.1.21"), false, true},
      {"after a failed send made it offline", 1s, phone(), kTableHome, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    const Engine engine = prepare(harness);
    upsert_device(engine, phone(), kTableHome, vm::engine::SightingSource::Announced);
    // Takes the wakeup of the first sighting, which added the row. Left in place, it would be
    // mistaken for one caused by the second sighting.
    EXPECT_TRUE(harness.take_wakeup(engine->snapshotNotify));
    const auto added = harness.clock.now();
    ASSERT_TRUE(harness.clock.advance(c.gap));
    // With its stamp gone the row is offline, so the same data one second later still counts as a
    // change: the device is back online.
    if (c.made_offline)
      engine.with_state([](EngineState& state) { state.devices.at("phone").lastSeen.reset(); });

    upsert_device(engine, c.second, c.address, vm::engine::SightingSource::Announced);

    EXPECT_EQ(harness.take_wakeup(engine->snapshotNotify), c.change);
    const DeviceState after = row(engine, "phone");
    EXPECT_EQ(after.name, c.second.name);
    EXPECT_EQ(after.port, c.second.port);
    // A value in the second sighting replaces the old one, while a missing value falls back to
    // that of the first.
    EXPECT_EQ(after.os, c.second.os ? c.second.os : phone().os);
    EXPECT_EQ(after.address, c.address);
    // The stamp is renewed even where no wakeup was due, so a device that repeats itself every 10
    // s stays online. The time it was added stays that of the first sighting.
    EXPECT_EQ(after.lastSeen, harness.clock.now());
    EXPECT_EQ(after.addedAt, added);
  }
}

TEST(UpsertDevice, KeepsTheManualMarkAndIgnoresThisDevice) {
  EngineHarness harness;
  const Engine engine = prepare(harness);
  // The order matters: the typed sighting sets the mark, and the announced one after it must not
  // clear it.
  upsert_device(engine, phone(), kTableHome, vm::engine::SightingSource::Typed);
  upsert_device(engine, phone(), kTableHome, vm::engine::SightingSource::Announced);
  EXPECT_TRUE(row(engine, "phone").manual);

  // Clears the wakeup left by the sightings above, so the last check speaks only of the sighting
  // of this device itself.
  static_cast<void>(harness.take_wakeup(engine->snapshotNotify));
  upsert_device(engine, Sighting{"self", "Me", "windows", std::nullopt, 1}, kTableHome,
                vm::engine::SightingSource::Announced);
  EXPECT_FALSE(engine.with_state([](const EngineState& state) { return state.devices.contains("self"); }));
  EXPECT_FALSE(harness.take_wakeup(engine->snapshotNotify));
}

TEST(UpsertDevice, WakesTheSchedulerForADeviceWithQueuedItems) {
  EngineHarness harness;
  const Engine engine = prepare(harness);
  // Looking up "phone" creates an empty queue for it, which is different from having no queue at
  // all. Only "peer-1" has an entry waiting.
  engine.with_state([](EngineState& state) {
    state.outbox["peer-1"].push_back({"entry", 0});
    state.outbox["phone"];  // an empty queue wakes nothing
  });
  upsert_device(engine, phone(), kTableHome, vm::engine::SightingSource::Announced);
  EXPECT_FALSE(harness.take_wakeup(engine->schedulerNotify));
  upsert_device(engine, Sighting{"peer-1", "Laptop", "macos", std::nullopt, 42901}, kTableHome,
                vm::engine::SightingSource::Announced);
  EXPECT_TRUE(harness.take_wakeup(engine->schedulerNotify));
}

// Anyone on the network can send a sighting naming a paired peer: where the peer has no address in use
// (none is remembered here), it may give the peer one, but its name and platform change only through a
// clip the peer itself sealed.
TEST(UpsertDevice, ASightingOfAPairedPeerWithNoAddressInUseGivesItOneButNotItsName) {
  EngineHarness harness;
  const Engine engine = prepare(harness);
  const auto spoofer = asio::ip::make_address("10.0.0.9");
  // The sighting differs from the paired record in name and platform as well as in address, so
  // each field shows whether it was taken over.
  upsert_device(engine, Sighting{"peer-1", "Evil", "windows", std::nullopt, 5000}, spoofer,
                vm::engine::SightingSource::Announced);

  // Compares the paired record in memory with the one on disk, so a change that was applied but
  // not saved fails, and so does the reverse. The address is expected to be the same in every
  // call. An ASSERT in here leaves only the lambda, not the test.
  const auto expect_stored = [&](const char* name, const char* platform) {
    const auto in_memory =
        engine.with_state([](const EngineState& state) { return state.config.peers.at(0); });
    const auto on_disk = config_on_disk(harness);
    ASSERT_TRUE(on_disk);
    for (const auto& peer : {in_memory, on_disk->peers.at(0)}) {
      EXPECT_EQ(peer.name, name);
      EXPECT_EQ(peer.platform, platform);
      EXPECT_EQ(peer.lastIp, "10.0.0.9");
      EXPECT_EQ(peer.lastPort, 5000);
    }
  };
  expect_stored("Laptop", "macos");
  // The row shows what the device announces.
  EXPECT_EQ(row(engine, "peer-1").name, "Evil");

  // Nothing new to remember: the configuration is not written again.
  std::filesystem::remove(harness.data_dir() / "config.json");
  upsert_device(engine, Sighting{"peer-1", "Evil", "windows", std::nullopt, 5000}, spoofer,
                vm::engine::SightingSource::Announced);
  // Moving on by a full save interval gives a postponed save time to run too, so the absent file
  // rules out a late write as well as an immediate one.
  ASSERT_TRUE(harness.clock.advance(vm::engine::address_save_interval));
  EXPECT_FALSE(std::filesystem::exists(harness.data_dir() / "config.json"));

  vm::protocol::ClipMeta clip;
  clip.origin = "peer-1";
  clip.originName = "Work Laptop";
  clip.originPlatform = "macos";
  // The name is taken because the sender, the clip's origin and the paired peer are all "peer-1".
  vm::engine::apply_authenticated_origin(engine, "peer-1", clip);
  expect_stored("Work Laptop", "macos");

  struct Ignored {
    const char* name;
    const char* sender;
    const char* origin;
    const char* origin_name;
  };
  // Each case breaks one condition for taking over a name: the sender must be the clip's origin,
  // it must be paired, and the origin name must not be empty. The clip keeps its other fields from
  // above.
  for (const Ignored& c : {Ignored{"relayed from another device", "peer-1", "elsewhere", "Other"},
                           Ignored{"an unpaired sender", "stranger", "stranger", "Other"},
                           Ignored{"an empty origin name", "peer-1", "peer-1", ""}}) {
    SCOPED_TRACE(c.name);
    clip.origin = c.origin;
    clip.originName = c.origin_name;
    vm::engine::apply_authenticated_origin(engine, c.sender, clip);
    expect_stored("Work Laptop", "macos");
  }
}

// The remembered address and port of each paired peer as "config.json" holds them once the writes under
// way have ended; the file is then removed, so that only a later write shows. Nothing when no write came.
std::optional<std::map<std::string, std::pair<std::optional<std::string>, std::uint16_t>>>
take_saved_addresses(EngineHarness& harness) {
  // The wait for running writes inside config_on_disk has to come before the removal, or a write
  // still under way could put the file back and pass for a later one.
  const auto config = config_on_disk(harness);
  if (!config) return std::nullopt;
  std::filesystem::remove(harness.data_dir() / "config.json");
  std::map<std::string, std::pair<std::optional<std::string>, std::uint16_t>> addresses;
  for (const auto& peer : config->peers) addresses[peer.id] = {peer.lastIp, peer.lastPort};
  return addresses;
}

// A change of either half of the endpoint is enough for a save. The sightings are Confirmed, so
// the move takes effect at once, without probes of the old address.
TEST(UpsertDevice, APairedPeerThatMovedHasItsNewPortOrAddressRememberedAndSaved) {
  struct Case {
    const char* name;
    const char* address;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"a new port only", "192.168.1.20", 42902},
                        Case{"a new address only", "192.168.1.21", 42901}, Case{"both", "10.0.0.2", 5000}}) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    auto peer = paired_peer("peer-1");
    peer.lastIp = "192.168.1.20";
    peer.lastPort = 42901;
    const Engine engine = prepare(harness, {peer});
    // Removes the file that prepare wrote, so the one found after the sighting can only come from
    // the save under test.
    std::filesystem::remove(harness.data_dir() / "config.json");
    const Sighting seen{"peer-1", "Laptop", "macos", std::nullopt, c.port};

    upsert_device(engine, seen, asio::ip::make_address(c.address), vm::engine::SightingSource::Confirmed);

    const auto stored = engine.with_state([](const EngineState& state) { return state.config.peers.at(0); });
    EXPECT_EQ(stored.lastIp, c.address);
    EXPECT_EQ(stored.lastPort, c.port);
    const auto saved = take_saved_addresses(harness);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("peer-1"), std::pair(std::optional<std::string>(c.address), c.port));
  }
}

// Each save is a write flushed to the disk, so a peer that keeps moving has its moves saved at most once
// per interval, the newest at its end.
TEST(UpsertDevice, SightingsThatKeepMovingAPairedPeerSaveItOncePerIntervalAndTheNewestAtItsEnd) {
  // The fake clock stands still except where the test advances it, so the whole burst of moves
  // falls into the interval that the first save opened.
  EngineHarness harness;
  const Engine engine = prepare(harness, {paired_peer("peer-1"), paired_peer("peer-2")});
  const auto home = asio::ip::make_address("192.168.1.20");
  const auto away = asio::ip::make_address("10.0.0.9");
  const auto sighting = [](const char* id, std::uint16_t port) {
    return Sighting{id, "Laptop", "macos", std::nullopt, port};
  };
  using Saved = std::pair<std::optional<std::string>, std::uint16_t>;
  // Asking about one peer removes the file for both, so each expected write can be checked by a
  // single call. Nothing means that no write happened since the last call.
  const auto saved_address = [&](const char* id) -> std::optional<Saved> {
    const auto saved = take_saved_addresses(harness);
    if (!saved) return std::nullopt;
    return saved->at(id);
  };
  std::filesystem::remove(harness.data_dir() / "config.json");

  // The first move is saved at once and opens the interval.
  upsert_device(engine, sighting("peer-1", 5000), home, vm::engine::SightingSource::Confirmed);
  EXPECT_EQ(saved_address("peer-1"), Saved("192.168.1.20", 5000));

  // The last round has i = 999, which is odd, so the peer ends at the home address on port 6000 +
  // 999 = 6999. That is the pair the delayed save must hold.
  for (std::uint16_t i = 0; i < 1000; ++i) {
    upsert_device(engine, sighting("peer-1", static_cast<std::uint16_t>(6000 + i)), i % 2 == 0 ? away : home,
                  vm::engine::SightingSource::Confirmed);
  }
  // All 1000 moves are known in memory by now, but none has reached the disk, because the interval
  // is still open.
  EXPECT_EQ(saved_address("peer-1"), std::nullopt);
  // The interval is each peer's own.
  upsert_device(engine, sighting("peer-2", 7000), away, vm::engine::SightingSource::Confirmed);
  // "peer-2" has not been saved before, so its first move goes to disk at once although the
  // interval of "peer-1" is open.
  EXPECT_EQ(saved_address("peer-2"), Saved("10.0.0.9", 7000));

  // One millisecond short of the end there is still no write, and the next millisecond brings it.
  // This pins the save to the end of the interval and not to some time near it.
  ASSERT_TRUE(harness.clock.advance(vm::engine::address_save_interval - 1ms));
  EXPECT_EQ(saved_address("peer-1"), std::nullopt);
  ASSERT_TRUE(harness.clock.advance(1ms));
  EXPECT_EQ(saved_address("peer-1"), Saved("192.168.1.20", 6999));

  // That save opened another interval, which ends with nothing left to save...
  ASSERT_TRUE(harness.clock.advance(vm::engine::address_save_interval));
  // An interval that ends without a pending move writes nothing and opens no further one.
  EXPECT_EQ(saved_address("peer-1"), std::nullopt);
  // ...so the next move is saved at once again.
  upsert_device(engine, sighting("peer-1", 6000), away, vm::engine::SightingSource::Confirmed);
  EXPECT_EQ(saved_address("peer-1"), Saved("10.0.0.9", 6000));
  EXPECT_EQ(engine.with_state([](const EngineState& state) { return state.config.peers.at(0).lastPort; }),
            6000);
}

TEST(UpsertDevice, AnIntervalWhoseTimerFailsEndsAtOnce) {
  EngineHarness harness;
  const Engine engine = prepare(harness);
  velmoranth_test::LogCapture logs;
  // Makes the next sleep fail, which is the one that would time the save interval opened by the
  // first sighting.
  harness.faults.fail_sleeps(1);

  upsert_device(engine, Sighting{"peer-1", "Laptop", "macos", std::nullopt, 5000}, kTableHome,
                vm::engine::SightingSource::Announced);
  ASSERT_TRUE(take_saved_addresses(harness));
  // The failure is reported once and does not undo the save, which was made before the timer
  // mattered.
  EXPECT_EQ(logs.messages(vm::engine::log_target),
            std::vector<std::string>{"address save: the clock failed"});

  // The clock has not moved, so an interval still open would hold this save back. Finding port
  // 5001 on disk shows that the failed timer closed it; otherwise later moves could wait for an
  // end that does not come.
  upsert_device(engine, Sighting{"peer-1", "Laptop", "macos", std::nullopt, 5001}, kTableHome,
                vm::engine::SightingSource::Confirmed);
  const auto saved = take_saved_addresses(harness);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("peer-1").second, 5001);
}

using Hello = vm::protocol::Plain::Hello;
using Endpoint = asio::ip::tcp::endpoint;

const Endpoint kInUse(asio::ip::make_address("192.168.1.20"), 42901);
const auto kForger = asio::ip::make_address("10.0.0.9");

// An engine pairing "peer-1", whose row and remembered address are kInUse; the configuration file is gone,
// so that only a later write shows.
Engine prepare_in_use(EngineHarness& harness) {
  // The remembered address becomes the address of the peer's row when the engine is prepared, so
  // the peer has an address in use before any sighting arrives.
  auto peer = paired_peer("peer-1");
  peer.lastIp = kInUse.address().to_string();
  peer.lastPort = kInUse.port();
  const Engine engine = prepare(harness, {peer});
  std::filesystem::remove(harness.data_dir() / "config.json");
  return engine;
}

// Announces the port of kInUse, so an answer from there agrees with the address in use. The id is
// left to the caller, which lets another device answer at the same place.
Hello answering_hello(std::string id) {
  return Hello{.v = 1,
               .id = std::move(id),
               .name = "Laptop",
               .platform = "macos",
               .port = kInUse.port(),
               .os = std::nullopt,
               .caps = {"resume"}};
}

// Address, port, name and platform all differ from the paired record, so any of them that slips
// through can be seen in the row.
void announce_elsewhere(const Engine& engine) {
  upsert_device(engine, Sighting{"peer-1", "spoofed", "windows", std::nullopt, 42999}, kForger,
                vm::engine::SightingSource::Announced);
}

// The mark says that the connection itself failed. An error without it, such as a timeout while
// waiting for the reply, means that something took the connection, and the engine treats the
// device as still there.
vm::util::Result<Hello> refused() {
  return vm::util::Error::transport(vm::util::ErrorKind::Other, "connection refused").mark_connect_failed();
}

// Sightings are not authenticated: one that places a paired device elsewhere takes effect only when the
// device is gone from its address in use in two probes a probe interval apart, and even then the paired
// record keeps that address. A device that takes the connection is there, whatever it answers.
TEST(UpsertDevice, ASightingOfAPairedPeerElsewhereMovesItOnlyWhenTwoProbesFindItGone) {
  using Answer = std::function<vm::util::Result<Hello>()>;
  // first answers the probe that the sighting starts, second the one that follows a probe interval
  // later. moves tells whether the row must end up at the announced address.
  struct Case {
    const char* name;
    Answer first;
    Answer second;
    bool moves;
  };
  const Answer itself = [] { return vm::util::Result<Hello>(answering_hello("peer-1")); };
  // Another id at the address in use means that a different device holds it now, so this counts as
  // gone, just like a refusal.
  const Answer another = [] { return vm::util::Result<Hello>(answering_hello("peer-2")); };
  const Answer closes = [] {
    return vm::util::Result<Hello>(
        vm::util::Error::transport(vm::util::ErrorKind::UnexpectedEof, "unexpected end of file"));
  };
  // Like the early close above it, the timeout carries no mark of a failed connection, so it is
  // proof of presence and not of absence.
  const Answer silent = [] {
    return vm::util::Result<Hello>(
        vm::util::Error::transport(vm::util::ErrorKind::TimedOut, "응답 시간 초과"));
  };
  // The two mixed cases show that one refusal is not enough: a device that is back, or merely
  // takes the connection, at the second probe keeps its address.
  const Case cases[] = {
      {"answers as itself", itself, itself, false},
      {"takes the connection and closes it", closes, closes, false},
      {"takes the connection and stays silent", silent, silent, false},
      {"refuses, then answers", refused, itself, false},
      {"refuses, then takes the connection", refused, closes, false},
      {"refuses twice", refused, refused, true},
      {"answers as another device twice", another, another, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    std::size_t answered = 0;
    // Counts the probes while answering them: the first call gets the first answer, and any call
    // after it the second.
    harness.network->probe_answer = [&](const Endpoint&) { return answered++ == 0 ? c.first() : c.second(); };
    const Engine engine = prepare_in_use(harness);
    velmoranth_test::LogCapture logs;
    const auto probe_interval = engine->config.limits.probeInterval;

    announce_elsewhere(engine);
    // Just before the second probe is due the row must still be in place in every case, including
    // those where the first probe was refused.
    ASSERT_TRUE(harness.clock.advance(probe_interval - 1ms));
    EXPECT_EQ(row(engine, "peer-1").address, kInUse.address());
    ASSERT_TRUE(harness.clock.advance(1ms));

    EXPECT_EQ(harness.network->probes().size(), answered);
    const DeviceState device = row(engine, "peer-1");
    const auto stored = engine.with_state([](const EngineState& state) { return state.config.peers.at(0); });
    // The paired record keeps the old address even in the cases that move the row, and nothing is
    // written. A restart would therefore begin again from the address the device was last
    // confirmed at.
    EXPECT_EQ(stored.lastIp, "192.168.1.20");
    EXPECT_EQ(stored.lastPort, 42901);
    EXPECT_FALSE(take_saved_addresses(harness));
    const auto logged = logs.messages(vm::engine::log_target);
    ASSERT_EQ(logged.size(), 1u);
    if (c.moves) {
      // Only a move requires exactly two probes. Where the first answer already settles the
      // matter, the number is left open.
      EXPECT_EQ(answered, 2u);
      EXPECT_EQ(device.address, kForger);
      EXPECT_EQ(device.port, 42999);
      EXPECT_EQ(device.name, "spoofed");
      EXPECT_EQ(
          logged[0],
          "paired device peer-1 moved from 192.168.1.20:42901 to 10.0.0.9:42999, where it was announced: "
          "two probes found it gone from 192.168.1.20:42901");
    } else {
      EXPECT_EQ(device.address, kInUse.address());
      EXPECT_EQ(device.port, kInUse.port());
      EXPECT_NE(device.name, "spoofed");
      // The rest of the line gives the reason, which varies with the case, so only the common
      // beginning is compared.
      EXPECT_TRUE(
          logged[0].starts_with("paired device peer-1 announced at 10.0.0.9:42999: kept at "
                                "192.168.1.20:42901, "))
          << logged[0];
    }
    // The paired record's name follows only what the device itself sealed.
    EXPECT_EQ(stored.name, "Laptop");
  }
}

// Moves peer-1 from kInUse to the forger's 10.0.0.9:42999: two refused probes an interval apart.
void move_to_forger(EngineHarness& harness, const Engine& engine) {
  // Expects the row to be at kInUse. The announcement starts the first probe, and advancing by one
  // interval brings the second. The answer stays at refused afterwards, so later probes keep
  // finding the device gone until a caller replaces it.
  harness.network->probe_answer = [](const Endpoint&) { return refused(); };
  announce_elsewhere(engine);
  ASSERT_TRUE(harness.clock.advance(engine->config.limits.probeInterval));
  ASSERT_EQ(row(engine, "peer-1").address, kForger);
}

// Until the device shows where it is, its confirmed address is probed every probe interval, sightings at the
// unconfirmed one save nothing, and a sealed frame or an answer at the confirmed address settles the move.
TEST(UnconfirmedMove, EndsWhenTheDeviceAnswersAtTheConfirmedAddressOrSealsAFrame) {
  // settle ends the unconfirmed move in one of the possible ways. row is where the device must be
  // afterwards, and saved is the address expected on disk, or nothing when no write may happen.
  struct Case {
    const char* name;
    std::function<void(EngineHarness&, const Engine&)> settle;
    Endpoint row;
    std::optional<std::pair<std::optional<std::string>, std::uint16_t>> saved;
  };
  const Case cases[] = {
      {"answers at the confirmed address",
       [](EngineHarness& harness, const Engine& engine) {
         harness.network->probe_answer = [](const Endpoint& at) {
           return at == kInUse ? vm::util::Result<Hello>(answering_hello("peer-1")) : refused();
         };
         ASSERT_TRUE(harness.clock.advance(engine->config.limits.probeInterval));
       },
       kInUse, std::nullopt},
      {"seals a frame from the unconfirmed address",
       [](EngineHarness&, const Engine& engine) {
         vm::engine::mark_peer_seen(engine, paired_peer("peer-1"), kForger);
       },
       Endpoint(kForger, 42999), std::pair(std::optional<std::string>("10.0.0.9"), std::uint16_t{42999})},
      {"seals a frame from elsewhere",
       [](EngineHarness&, const Engine& engine) {
         vm::engine::mark_peer_seen(engine, paired_peer("peer-1"), asio::ip::make_address("10.0.0.7"));
       },
       Endpoint(asio::ip::make_address("10.0.0.7"), kInUse.port()), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    const Engine engine = prepare_in_use(harness);
    const auto probe_interval = engine->config.limits.probeInterval;
    move_to_forger(harness, engine);
    // Counts the probes of kInUse since the start of the case, after waiting for those still
    // running. Probes of other addresses do not count.
    const auto probes_of_confirmed = [&] {
      EXPECT_TRUE(harness.runtime.settle());
      return std::ranges::count(harness.network->probes(), kInUse);
    };
    // Both come from move_to_forger. Each further interval adds exactly one, so the loop sees 3, 4
    // and 5, however often the device is announced elsewhere.
    ASSERT_EQ(probes_of_confirmed(), 2);
    for (int i = 0; i < 3; ++i) {
      announce_elsewhere(engine);
      ASSERT_TRUE(harness.clock.advance(probe_interval));
      EXPECT_EQ(probes_of_confirmed(), 3 + i);
    }
    EXPECT_FALSE(take_saved_addresses(harness));

    // The capture starts after the move, so the lines logged about the move itself stay out of the
    // comparison below.
    velmoranth_test::LogCapture logs;
    c.settle(harness, engine);
    // The first way of settling makes a probe of its own, so the count is taken after settle has
    // run. Three more intervals must then add none, which shows that the repeated probing has
    // stopped.
    const auto probed = probes_of_confirmed();
    ASSERT_TRUE(harness.clock.advance(probe_interval * 3));

    EXPECT_EQ(probes_of_confirmed(), probed);
    const DeviceState device = row(engine, "peer-1");
    EXPECT_EQ(Endpoint(*device.address, device.port), c.row);
    const auto saved = take_saved_addresses(harness);
    // A missing file stands for no save and is compared as an empty optional, so an unexpected
    // write fails the case as surely as a wrong address.
    EXPECT_EQ(saved ? std::optional(saved->at("peer-1")) : std::nullopt, c.saved);
    // The line about moving back belongs to the case where the old address answers again; the two
    // sealed frames are not checked for log lines.
    if (c.row == kInUse) {
      EXPECT_EQ(logs.messages(vm::engine::log_target),
                std::vector<std::string>{"paired device peer-1 moved back from 10.0.0.9:42999 to "
                                         "192.168.1.20:42901, where it answers again"});
    }
  }
}

TEST(UpsertDevice, TheAddressInUseIsProbedOncePerProbeIntervalAndARefusalLoggedOnceAMinute) {
  EngineHarness harness;
  harness.network->probe_answer = [](const Endpoint&) {
    return vm::util::Result<Hello>(answering_hello("peer-1"));
  };
  const Engine engine = prepare_in_use(harness);
  velmoranth_test::LogCapture logs;
  const auto probe_interval = engine->config.limits.probeInterval;
  const auto probes = [&] {
    EXPECT_TRUE(harness.runtime.settle());
    return harness.network->probes().size();
  };
  const auto warnings = [&] { return logs.messages(vm::engine::log_target).size(); };

  // Three announcements in a row share one probe and one log line, so a flood of sightings does
  // not turn into a flood of connections.
  for (int i = 0; i < 3; ++i) announce_elsewhere(engine);
  EXPECT_EQ(probes(), 1u);
  ASSERT_EQ(logs.messages(vm::engine::log_target),
            std::vector<std::string>{"paired device peer-1 announced at 10.0.0.9:42999: kept at "
                                     "192.168.1.20:42901, where it still answers"});

  // An announcement one millisecond before the interval ends starts no probe, and one at its end
  // does. The second probe is not logged, because the log line has a longer interval of its own.
  ASSERT_TRUE(harness.clock.advance(probe_interval - 1ms));
  announce_elsewhere(engine);
  EXPECT_EQ(probes(), 1u);
  ASSERT_TRUE(harness.clock.advance(1ms));
  announce_elsewhere(engine);
  EXPECT_EQ(probes(), 2u);
  EXPECT_EQ(warnings(), 1u);

  // One probe interval has already passed since the first line, so this brings the total to
  // exactly the log interval. The step must itself cover a probe interval for the third probe to
  // be due, so the log interval has to be at least twice as long.
  ASSERT_TRUE(harness.clock.advance(vm::engine::refused_sighting_log_interval - probe_interval));
  announce_elsewhere(engine);
  EXPECT_EQ(probes(), 3u);
  EXPECT_EQ(warnings(), 2u);
  EXPECT_EQ(row(engine, "peer-1").address, kInUse.address());
  EXPECT_FALSE(take_saved_addresses(harness));
}

TEST(UpsertDevice, ANewUnpairedRowBeyondTheBoundPushesOutTheOneSeenLongestAgo) {
  EngineHarness harness;
  auto old_peer = paired_peer("peer-1");
  const Engine engine = prepare(harness, {old_peer});
  const auto now = harness.clock.now();
  // Fills the unpaired rows exactly to the bound: u0 was seen 300 s ago, u1 299 s ago, and so on
  // towards the present. The subtraction is unsigned, so the bound may not exceed 301, and it must
  // be above 7 for u7 to exist.
  engine.with_state([&](EngineState& state) {
    for (std::size_t i = 0; i < vm::engine::max_unpaired_devices; ++i) {
      DeviceState device;
      device.id = "u" + std::to_string(i);
      device.addedAt = now - 2000s;
      device.lastSeen = now - std::chrono::seconds(300 - i);
      state.devices.emplace(device.id, device);
    }
    // Never seen, so its age counts from when it was added: the oldest of all.
    state.devices.at("u7").lastSeen.reset();
    // Its age is now 1000 s, more than the 300 s of u0. The other rows were added 2000 s ago, so
    // choosing by the time of adding alone would push out one of them instead.
    state.devices.at("u7").addedAt = now - 1000s;
    DeviceState typed;
    typed.id = "typed";
    typed.addedAt = now - 5000s;
    typed.manual = true;
    state.devices.emplace(typed.id, typed);
    // The typed row and the paired one are older than all the others, 5000 s and 9000 s, so they
    // would go first if they were candidates.
    state.devices.at("peer-1").addedAt = now - 9000s;
  });
  const auto ids = [&] {
    return engine.with_state([](const EngineState& state) {
      std::vector<std::string> present;
      for (const auto& [id, device] : state.devices) present.push_back(id);
      std::ranges::sort(present);
      return present;
    });
  };
  const auto has = [&](const std::string& id) {
    return engine.with_state([&](const EngineState& state) { return state.devices.contains(id); });
  };

  upsert_device(engine, Sighting{"new-1", "New", "android", std::nullopt, 1}, kTableHome,
                vm::engine::SightingSource::Announced);
  // The row least recently seen is out, and the wakeup lets the snapshot show the change.
  EXPECT_FALSE(has("u7"));
  EXPECT_TRUE(harness.take_wakeup(engine->snapshotNotify));
  upsert_device(engine, Sighting{"new-2", "New", "android", std::nullopt, 1}, kTableHome,
                vm::engine::SightingSource::Announced);
  // With u7 gone, u0 is the oldest at 300 s. u1, seen one second later, stays, so each new row
  // pushes out just one.
  EXPECT_FALSE(has("u0"));
  EXPECT_TRUE(has("u1"));
  EXPECT_TRUE(has("typed"));
  EXPECT_TRUE(has("peer-1"));

  // Rows the user added by address and paired peers do not count against the bound.
  const auto before = ids();
  upsert_device(engine, Sighting{"typed-2", "Typed", "android", std::nullopt, 1}, kTableHome,
                vm::engine::SightingSource::Typed);
  // The table was full before the typed row came, so the expected result is the old set plus that
  // one id, with nothing pushed out.
  auto expected = before;
  expected.push_back("typed-2");
  std::ranges::sort(expected);
  EXPECT_EQ(ids(), expected);
  // The three beyond the bound are "typed", "typed-2" and "peer-1".
  EXPECT_EQ(ids().size(), vm::engine::max_unpaired_devices + 3);
}

// An unknown id must not create a row. For a known one only the capabilities change: the row is
// not stamped as seen, so it does not come online by this, and no snapshot is pushed.
TEST(SetDeviceCaps, ReplacesTheCapabilitiesOfAKnownRowOnly) {
  EngineHarness harness;
  const Engine engine = prepare(harness);
  vm::engine::set_device_caps(engine, "stranger", {"history"});
  vm::engine::set_device_caps(engine, "peer-1", {"resume", "history"});
  engine.with_state([](const EngineState& state) {
    EXPECT_FALSE(state.devices.contains("stranger"));
    EXPECT_EQ(state.devices.at("peer-1").caps, (std::vector<std::string>{"resume", "history"}));
    EXPECT_FALSE(state.devices.at("peer-1").lastSeen);
  });
  EXPECT_FALSE(harness.take_wakeup(engine->snapshotNotify));
}

TEST(MarkPeerSeen, StampsTheRowWithTheConnectionsAddressAndKeepsWhatTheDeviceAnnounced) {
  EngineHarness harness;
  auto peer = paired_peer("peer-1");
  peer.lastPort = 42901;
  const Engine engine = prepare(harness, {peer});
  // Removes the row that preparing the engine made for the peer, so the first call has to build
  // one from the paired record.
  engine.with_state([](EngineState& state) { state.devices.clear(); });
  const auto first = asio::ip::make_address("10.0.0.5");

  vm::engine::mark_peer_seen(engine, peer, first);
  EXPECT_TRUE(harness.take_wakeup(engine->snapshotNotify));
  DeviceState made = row(engine, "peer-1");
  EXPECT_EQ(made.name, "Laptop");
  EXPECT_EQ(made.platform, "macos");
  EXPECT_EQ(made.port, 42901);
  // The row was built from the paired record and the connection, and neither tells the operating
  // system.
  EXPECT_FALSE(made.os);
  EXPECT_EQ(made.address, first);
  EXPECT_EQ(made.lastSeen, harness.clock.now());

  // Gives the row a name and port that differ from the paired record, as an announcement would.
  // The later calls pass the same record and must not put its "Laptop" and 42901 back.
  engine.with_state([](EngineState& state) {
    state.devices.at("peer-1").name = "Announced";
    state.devices.at("peer-1").port = 6000;
    state.outbox["peer-1"].push_back({"entry", 0});
  });
  // Five seconds is within the 15 s that a device stays online, and the address is the same, so no
  // snapshot is due. The queued entry still wakes the scheduler, since the peer has just shown
  // that it can be reached.
  ASSERT_TRUE(harness.clock.advance(5s));
  vm::engine::mark_peer_seen(engine, peer, first);
  EXPECT_FALSE(harness.take_wakeup(engine->snapshotNotify));
  EXPECT_TRUE(harness.take_wakeup(engine->schedulerNotify));
  // Only the address differs from the call before, and that alone is enough to wake the snapshot
  // pusher.
  vm::engine::mark_peer_seen(engine, peer, asio::ip::make_address("10.0.0.6"));
  EXPECT_TRUE(harness.take_wakeup(engine->snapshotNotify));
  const DeviceState moved = row(engine, "peer-1");
  EXPECT_EQ(moved.name, "Announced");
  EXPECT_EQ(moved.port, 6000);
  EXPECT_EQ(moved.lastSeen, harness.clock.now());
}

// Each peer left out fails one condition: "b" does not list the history capability, "c" was seen
// exactly 15 s ago and so is offline, and "d" has no row. "a" and "e" meet all of them and come
// out in the order of the configuration.
TEST(HistoryPeersOnline, ListsOnlinePairedPeersThatTakeHistoryInConfigurationOrder) {
  EngineHarness harness;
  const Engine engine = prepare(
      harness, {paired_peer("a"), paired_peer("b"), paired_peer("c"), paired_peer("d"), paired_peer("e")});
  const auto now = harness.clock.now();
  engine.with_state([&](EngineState& state) {
    // Needs the row to exist already, which holds because a prepared engine has one for each
    // paired peer.
    const auto set = [&](const std::string& id, std::optional<vm::runtime::Clock::Instant> seen,
                         std::vector<std::string> caps) {
      state.devices.at(id).lastSeen = seen;
      state.devices.at(id).caps = std::move(caps);
    };
    set("a", now - 1s, {"resume", "history"});
    set("b", now - 1s, {"resume"});
    set("c", now - 15s, {"history"});
    state.devices.erase("d");
    set("e", now, {"history"});
    EXPECT_EQ(vm::engine::history_peers_online(state, now), (std::vector<std::string>{"a", "e"}));
  });
}

TEST(TransferKeys, RememberTheLast64CancelledTransfersOfEachPeer) {
  EngineHarness harness;
  const Engine engine = prepare(harness);
  // The loop runs from 0 to 64 and so remembers 65 keys, one more than are kept, which pushes out
  // key-0 and leaves key-1 as the oldest.
  for (int i = 0; i <= 64; ++i)
    vm::engine::remember_transfer_key(engine, "peer-1", "key-" + std::to_string(i));
  EXPECT_FALSE(vm::engine::has_transfer_key(engine, "peer-1", "key-0"));
  EXPECT_TRUE(vm::engine::has_transfer_key(engine, "peer-1", "key-1"));
  EXPECT_TRUE(vm::engine::has_transfer_key(engine, "peer-1", "key-64"));
  // Keys are kept for each peer separately, so a key of "peer-1" is unknown for "peer-2".
  EXPECT_FALSE(vm::engine::has_transfer_key(engine, "peer-2", "key-1"));
  // The oldest, forgotten, is accepted again and remembered anew.
  vm::engine::remember_transfer_key(engine, "peer-1", "key-0");
  EXPECT_TRUE(vm::engine::has_transfer_key(engine, "peer-1", "key-0"));
  // Remembering key-0 again made it the newest of the 64, and key-1, by then the oldest, had to
  // go.
  EXPECT_FALSE(vm::engine::has_transfer_key(engine, "peer-1", "key-1"));
}

}  // namespace
