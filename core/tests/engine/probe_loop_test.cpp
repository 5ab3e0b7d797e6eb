/*
 * Checks the periodic pass over the device table: it forgets quiet devices, probes stale ones,
 * keeps the list of online ids and ends timed pauses. Most tests place rows with exact stamps, run
 * a single tick by hand and look at the probed endpoints, the rows and the wakeups. The loop tests
 * start the real loop instead and move the harness's clock, counting probes to see when it ticked.
 * Time comes from that clock throughout, so the limits can be tested to the millisecond.
 */
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/devices/probe_loop.hpp"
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
using vm::runtime::Clock;
using Endpoint = asio::ip::tcp::endpoint;
using Hello = vm::protocol::Plain::Hello;

const asio::ip::address kHome = asio::ip::make_address("192.168.1.20");

// A prepared engine (no task running) whose table the tests fill directly, so that every row's stamps sit
// exactly where a case needs them. "peer-1" is paired.
class ProbeFixture {
 public:
  // Throws on failure because gtest's fatal assertions return from the function, which a
  // constructor does not allow.
  ProbeFixture() {
    auto prepared = harness.prepare();
    if (!prepared) throw std::runtime_error(prepared.error().full());
    engine.emplace(*prepared);
    engine->with_state([](EngineState& state) {
      state.config.peers = {paired_peer("peer-1")};
      // Drops any row made while preparing, so that a tick sees just what the test puts in.
      state.devices.clear();
    });
  }

  Clock::Instant now() const { return harness.clock.now(); }

  // A row seen `seen_ago` ago (never, when absent), added `added_ago` ago, at kHome:42901.
  DeviceState device(const std::string& id, std::optional<Clock::Duration> seen_ago,
                     Clock::Duration added_ago = 0s) const {
    DeviceState row;
    row.id = id;
    row.name = id;
    row.platform = "windows";
    row.port = 42901;
    row.address = kHome;
    row.addedAt = now() - added_ago;
    // A negative age gives a stamp in the future: -1h becomes one hour from now.
    if (seen_ago) row.lastSeen = now() - *seen_ago;
    return row;
  }

  void put(DeviceState row) {
    // Replaces an existing row whole, with nothing merged from the old one.
    engine->with_state([&](EngineState& state) { state.devices.insert_or_assign(row.id, std::move(row)); });
  }

  // Returns a copy taken under the lock, so a test can hold it across later ticks and compare.
  std::optional<DeviceState> row(const std::string& id) const {
    return engine->with_state([&](const EngineState& state) -> std::optional<DeviceState> {
      const auto found = state.devices.find(id);
      if (found == state.devices.end()) return std::nullopt;
      return found->second;
    });
  }

  // Runs one tick and lets the probes it started finish; the addresses probed in that tick.
  std::vector<Endpoint> tick() {
    // The harness's list grows over the whole test, so the tick's own probes are those past this
    // count.
    const std::size_t before = harness.network->probes().size();
    vm::engine::probe_tick(*engine);
    // A tick starts the probes as tasks; without waiting, their endpoints and the effects of their
    // answers could be missing.
    EXPECT_TRUE(harness.runtime.settle());
    const auto probes = harness.network->probes();
    return {probes.begin() + static_cast<std::ptrdiff_t>(before), probes.end()};
  }

  // Starts the loop with one paired device that is never seen, so that every tick probes it once; the
  // number of probes so far once the first tick is done.
  std::size_t start_loop() {
    put(device("peer-1", std::nullopt));
    harness.runtime.spawn(vm::engine::probe_loop(*engine));
    EXPECT_TRUE(harness.runtime.settle());
    return probes();
  }
  std::size_t probes() const { return harness.network->probes().size(); }

  // Taking a wakeup also uses it up, so a second call reports only what came since the first.
  bool snapshot_woke() { return harness.take_wakeup((*engine)->snapshotNotify); }
  bool scheduler_woke() { return harness.take_wakeup((*engine)->schedulerNotify); }

  // Comes before the engine so that it is destroyed after it.
  EngineHarness harness;
  std::optional<Engine> engine;
};

TEST(ProbeTick, ForgetsQuietUnpairedDevicesAfterSixtySecondsOnly) {
  struct Case {
    const char* name;
    // Builds the row from the loop's own fixture, because the stamps count back from that
    // fixture's clock.
    DeviceState (*make)(const ProbeFixture&);
    bool kept;
    bool snapshot;  // a removal, or a row that came online
  };
  // The limit includes its end: 60 s of silence removes a row, 59.9 s does not. Silence runs from
  // the last sighting, so a row added an hour ago but seen 59.9 s ago stays; a row that was never
  // seen is measured from when it was added. The row stamped in the future is not just kept but
  // counts as online, which is why it wakes the snapshot.
  const Case cases[] = {
      {"unpaired, seen 59.9 s ago", [](const ProbeFixture& f) { return f.device("dev", 59900ms, 1h); }, true,
       false},
      {"unpaired, seen 60 s ago", [](const ProbeFixture& f) { return f.device("dev", 60s, 1h); }, false,
       true},
      {"unpaired, never seen, added 59.9 s ago",
       [](const ProbeFixture& f) { return f.device("dev", std::nullopt, 59900ms); }, true, false},
      {"unpaired, never seen, added 60 s ago",
       [](const ProbeFixture& f) { return f.device("dev", std::nullopt, 60s); }, false, true},
      {"unpaired, stamped in the future", [](const ProbeFixture& f) { return f.device("dev", -1h, 1h); },
       true, true},
      {"added by address, silent for an hour",
       [](const ProbeFixture& f) {
         DeviceState row = f.device("dev", 1h, 2h);
         // This flag alone keeps the row: both its stamps are far past the limit.
         row.manual = true;
         return row;
       },
       true, false},
      {"paired, silent for an hour", [](const ProbeFixture& f) { return f.device("peer-1", 1h, 2h); }, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeFixture fixture;
    const DeviceState row = c.make(fixture);
    fixture.put(row);
    fixture.tick();
    EXPECT_EQ(fixture.row(row.id).has_value(), c.kept);
    EXPECT_EQ(fixture.snapshot_woke(), c.snapshot);
  }
}

TEST(ProbeTick, ProbesStaleDevicesThatHaveAnAddressAndAPort) {
  struct Case {
    const char* name;
    std::optional<Clock::Duration> seen_ago;
    bool has_address;
    std::uint16_t port;
    bool probed;
  };
  // A row is stale once it was seen more than 8 s ago, so exactly 8.0 s does not count. The ages
  // of 20 s stay well below the 60 s at which the row would be removed instead.
  const Case cases[] = {
      {"seen 8.0 s ago", 8s, true, 42901, false},
      {"seen 8.1 s ago", 8100ms, true, 42901, true},
      {"never seen (made offline by a failed send)", std::nullopt, true, 42901, true},
      {"stale without an address", 20s, false, 42901, false},
      {"stale with port 0", 20s, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeFixture fixture;
    // An unpaired id, so the separate rule for unknown capabilities cannot cause a probe.
    DeviceState row = fixture.device("dev", c.seen_ago);
    if (!c.has_address) row.address.reset();
    row.port = c.port;
    fixture.put(row);
    const auto probes = fixture.tick();
    if (c.probed) {
      // Compares the whole list, so a second probe in the same tick would fail as well.
      EXPECT_EQ(probes, std::vector<Endpoint>{Endpoint(kHome, 42901)});
    } else {
      EXPECT_TRUE(probes.empty());
    }
  }
}

TEST(ProbeTick, ProbesAPairedDeviceWithUnknownCapabilitiesAtMostEveryThirtySeconds) {
  ProbeFixture fixture;
  fixture.put(fixture.device("peer-1", 1s));
  // Seen 1 s ago, so it is not stale; it is picked because it is paired, has no capabilities and
  // carries no probe stamp yet.
  EXPECT_EQ(fixture.tick().size(), 1u);
  EXPECT_EQ(fixture.row("peer-1")->capsProbedAt, fixture.now());

  // Seen again just now each time, so that only the capability rule can pick it.
  const auto seen_now = [&] {
    fixture.engine->with_state(
        [&](EngineState& state) { state.devices.at("peer-1").lastSeen = fixture.now(); });
  };
  ASSERT_TRUE(fixture.harness.clock.advance(4s));
  seen_now();
  EXPECT_TRUE(fixture.tick().empty());
  ASSERT_TRUE(fixture.harness.clock.advance(26s));  // 30 s exactly since the stamp
  seen_now();
  // The wait has to be exceeded: 4 s + 26 s is exactly 30 s and gives no probe, one millisecond
  // more does.
  EXPECT_TRUE(fixture.tick().empty());
  ASSERT_TRUE(fixture.harness.clock.advance(1ms));
  seen_now();
  EXPECT_EQ(fixture.tick().size(), 1u);

  // Once a hello recorded its capabilities it is left alone.
  fixture.engine->with_state([](EngineState& state) { state.devices.at("peer-1").caps = {"resume"}; });
  // More than 30 s after the second probe, so the row would be due again if its capabilities were
  // still unknown.
  ASSERT_TRUE(fixture.harness.clock.advance(31s));
  seen_now();
  EXPECT_TRUE(fixture.tick().empty());
}

TEST(ProbeTick, StampsTheCapabilityProbeOfAPairedDeviceItCannotReach) {
  ProbeFixture fixture;
  DeviceState peer = fixture.device("peer-1", 1s);
  // Port 0 leaves nothing to connect to, though the row still has an address.
  peer.port = 0;
  fixture.put(peer);
  DeviceState unpaired = fixture.device("dev", 1s);
  unpaired.port = 0;
  fixture.put(unpaired);

  EXPECT_TRUE(fixture.tick().empty());
  // The stamp is set although no probe went out, so it records that the row was considered, not
  // that it was contacted.
  EXPECT_EQ(fixture.row("peer-1")->capsProbedAt, fixture.now());
  // Unpaired devices do not fall under the capability rule and get no stamp.
  EXPECT_FALSE(fixture.row("dev")->capsProbedAt);
}

TEST(ProbeTick, WakesTheSnapshotOnceWhenADeviceAgesPastTheOnlineWindow) {
  ProbeFixture fixture;
  // One second inside the online window, which ends at 15 s. It is also past the 8 s limit, so the
  // ticks probe it too; the harness's default answer must not count as a sighting, or the row
  // would stay online.
  fixture.put(fixture.device("peer-1", 14s));

  fixture.tick();
  EXPECT_EQ(fixture.engine->with_state([](const EngineState& state) { return state.onlineIds; }),
            std::vector<std::string>{"peer-1"});
  EXPECT_TRUE(fixture.snapshot_woke());
  fixture.tick();
  // The list is the same as after the first tick, and only a change in it wakes the snapshot.
  EXPECT_FALSE(fixture.snapshot_woke());

  // Brings the age to exactly 15 s, which already counts as offline.
  ASSERT_TRUE(fixture.harness.clock.advance(1s));
  fixture.tick();
  EXPECT_TRUE(fixture.engine->with_state([](const EngineState& state) { return state.onlineIds.empty(); }));
  EXPECT_TRUE(fixture.snapshot_woke());
  fixture.tick();
  EXPECT_FALSE(fixture.snapshot_woke());
}

TEST(ProbeTick, SortsTheOnlineIds) {
  ProbeFixture fixture;
  // Put in out of order, and the comparison below is by position.
  for (const char* id : {"c", "a", "b"}) fixture.put(fixture.device(id, 1s));
  fixture.tick();
  EXPECT_EQ(fixture.engine->with_state([](const EngineState& state) { return state.onlineIds; }),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ProbeTick, EndsATimedPauseWhoseEndHasCome) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> ends_in_ms;  // from the wall clock's now
    bool ended;
  };
  // A pause ends as soon as its end is no later than now, so an offset of 0 ends it and 1 ms does
  // not. A pause without an end is left for the user to lift.
  const Case cases[] = {
      {"ends this millisecond", 0, true},
      {"ended a while ago", -60000, true},
      {"ends in one millisecond", 1, false},
      {"paused until resumed", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeFixture fixture;
    // The end of a pause is kept in wall clock milliseconds, unlike the stamps in the rows.
    const std::int64_t now_ms = fixture.harness.clock.wall_ms();
    fixture.engine->with_state([&](EngineState& state) {
      state.paused = true;
      if (c.ends_in_ms) state.pausedUntil = now_ms + *c.ends_in_ms;
    });
    fixture.tick();
    // Reads both fields under one lock, so they belong to the same moment.
    const auto [paused, until] = fixture.engine->with_state(
        [](const EngineState& state) { return std::pair(state.paused, state.pausedUntil); });
    EXPECT_EQ(paused, !c.ended);
    // Ending the pause clears its end as well; otherwise the end stays just as it was set, or
    // absent.
    EXPECT_EQ(until.has_value(), !c.ended && c.ends_in_ms.has_value());
    EXPECT_EQ(fixture.snapshot_woke(), c.ended);
    // Ending a pause wakes the scheduler besides the snapshot; a pause that goes on wakes neither.
    EXPECT_EQ(fixture.scheduler_woke(), c.ended);
  }
}

TEST(ProbeTask, AnAnswerFromTheProbedDeviceRecordsItAsSeenWithItsCapabilities) {
  ProbeFixture fixture;
  // Starts as never seen and without capabilities, so both must come from the answer.
  DeviceState peer = fixture.device("peer-1", std::nullopt);
  peer.os = "macOS 14";
  fixture.put(peer);
  fixture.harness.network->probe_answer = [](const Endpoint&) -> vm::util::Result<Hello> {
    return Hello{.v = 1,
                 .id = "peer-1",
                 .name = "Studio",
                 .platform = "macos",
                 .port = 42901,
                 .os = std::nullopt,
                 .caps = {"resume", "history"}};
  };

  fixture.tick();
  const auto row = fixture.row("peer-1");
  ASSERT_TRUE(row);
  // The stamp is the clock's reading at the answer, and the clock has not moved since the fixture
  // was made.
  EXPECT_EQ(row->lastSeen, fixture.now());
  EXPECT_EQ(row->name, "Studio");
  EXPECT_EQ(row->os, "macOS 14");  // a hello without os keeps the known one
  EXPECT_EQ(row->caps, (std::vector<std::string>{"resume", "history"}));
  EXPECT_EQ(row->address, kHome);
}

TEST(ProbeTask, AFailureOrAnAnswerFromAnotherDeviceChangesNothing) {
  struct Case {
    const char* name;
    std::function<vm::util::Result<Hello>(const Endpoint&)> answer;
  };
  // The second answer is a complete hello with a foreign id, as when an address has passed to
  // another machine. Neither the probed row nor a new row may take anything from it.
  const Case cases[] = {
      {"refused",
       [](const Endpoint&) -> vm::util::Result<Hello> {
         return vm::util::Error::transport(vm::util::ErrorKind::Other, "connection refused");
       }},
      {"another device answers",
       [](const Endpoint&) -> vm::util::Result<Hello> {
         return Hello{.v = 1,
                      .id = "other",
                      .name = "Other",
                      .platform = "linux",
                      .port = 1,
                      .os = std::nullopt,
                      .caps = {"resume"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeFixture fixture;
    // 20 s old: stale enough to be probed, too recent to be forgotten.
    const DeviceState before = fixture.device("dev", 20s);
    fixture.put(before);
    fixture.harness.network->probe_answer = c.answer;
    // Makes sure that a probe really ran; otherwise an unchanged row would prove nothing.
    ASSERT_EQ(fixture.tick().size(), 1u);
    // Compares the whole row, so the last sighting and the capabilities are covered too.
    EXPECT_EQ(fixture.row("dev"), before);
    EXPECT_FALSE(fixture.row("other"));
  }
}

TEST(ProbeLoop, TicksAtOnceAndThenEveryProbeInterval) {
  ProbeFixture fixture;
  // The first tick comes without waiting for an interval.
  EXPECT_EQ(fixture.start_loop(), 1u);

  ASSERT_TRUE(fixture.harness.clock.advance(3999ms));
  EXPECT_EQ(fixture.probes(), 1u);
  ASSERT_TRUE(fixture.harness.clock.advance(1ms));
  EXPECT_EQ(fixture.probes(), 2u);
  ASSERT_TRUE(fixture.harness.clock.advance(8s));
  // From 4 s to 12 s the loop passes two grid points, at 8 s and 12 s, and ticks at each.
  EXPECT_EQ(fixture.probes(), 4u);
}

TEST(ProbeLoop, AfterAStallTicksOnceAndKeepsToTheGrid) {
  ProbeFixture fixture;
  ASSERT_EQ(fixture.start_loop(), 1u);

  // The process stands still for ten intervals and the second tick comes 40 s late.
  fixture.harness.faults.stall(40s);
  ASSERT_TRUE(fixture.harness.clock.advance(4s));
  // The clock stands at 44 s here. The grid points from 4 s to 44 s give a single tick, not
  // eleven, and so a single probe.
  EXPECT_EQ(fixture.probes(), 2u);

  // The next tick is the first grid point after the late one: 48 s after the first tick.
  ASSERT_TRUE(fixture.harness.clock.advance(3999ms));
  EXPECT_EQ(fixture.probes(), 2u);
  ASSERT_TRUE(fixture.harness.clock.advance(1ms));
  EXPECT_EQ(fixture.probes(), 3u);
}

TEST(ProbeLoop, AFailedTickIsLoggedAndTheNextOneComes) {
  ProbeFixture fixture;
  ASSERT_EQ(fixture.start_loop(), 1u);
  // Set up after the first tick, so that only lines from the failing tick onward are captured.
  velmoranth_test::LogCapture logs;

  // The next reading of the clock fails, which makes the coming tick end before it probes.
  fixture.harness.faults.fail_readings(1);
  ASSERT_TRUE(fixture.harness.clock.advance(4s));
  EXPECT_EQ(fixture.probes(), 1u);
  EXPECT_EQ(logs.messages(vm::engine::log_target), std::vector<std::string>{"probe loop: the clock failed"});

  // One ordinary interval later the loop ticks again: a failed tick neither ends it nor shifts the
  // grid.
  ASSERT_TRUE(fixture.harness.clock.advance(4s));
  EXPECT_EQ(fixture.probes(), 2u);
}

TEST(ProbeLoop, TheNextGridPointSkipsWhatWasMissed) {
  const Clock::Instant start{std::chrono::hours(1)};
  struct Case {
    const char* name;
    Clock::Duration now_after_deadline;
    Clock::Duration next_after_deadline;
  };
  // The result is the first multiple of the interval strictly after now. 40001 ms late is ten
  // whole intervals and a bit, so the eleventh follows: 44 s. At exactly 40 s that grid point
  // counts as reached, which gives 44 s again and not 40 s.
  const Case cases[] = {
      {"on time", 0s, 4s},
      {"late within the interval", 3999ms, 4s},
      {"late by exactly one interval", 4s, 8s},
      {"late by ten intervals and a bit", 40001ms, 44s},
      {"late by ten intervals exactly", 40s, 44s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vm::engine::next_grid_point(start, start + c.now_after_deadline, 4s) - start,
              c.next_after_deadline)
        << c.name;
  }
}

}  // namespace
