/*
 * Runs the snapshot pusher loop on a clock that moves only when a test advances it, so the time of
 * each push can be checked exactly. A wake-up starts a 40 ms wait, after which the loop builds a
 * snapshot from the current state and hands it to the event sink. Wake-ups that arrive during the
 * wait are merged into one further pass. The loop adds the history only if its revision has moved
 * since the last push, and it survives a sink or a clock that fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/notices.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_pusher.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::Snapshot;

// Keeps a copy of every snapshot, with the time of its arrival.
class RecordingSink final : public vm::engine::EventSink {
 public:
  // Only a reference to the clock is kept, so the clock has to outlive each call to emit_snapshot.
  explicit RecordingSink(const vm::runtime::Clock& clock) : clock_(clock) {}

  struct Pushed {
    vm::runtime::Clock::Instant at;
    Snapshot snapshot;
  };

  void emit_snapshot(const Snapshot& snapshot) override {
    std::lock_guard lock(mutex_);
    pushed_.push_back({clock_.now(), snapshot});
  }
  void emit_notice(const vm::engine::Notice&) override {}

  // Returns a copy made under the lock, so a test can go through the list while the sink is still
  // able to add to it.
  std::vector<Pushed> pushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
  }

 private:
  const vm::runtime::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Pushed> pushed_;
};

// A plain class that each test creates itself. GoogleTest's ASSERT macros cannot be used in a
// constructor, so a failed setup is reported by throwing.
class PusherFixture {
 public:
  PusherFixture() : sink(std::make_shared<RecordingSink>(harness.clock)), start(harness.clock.now()) {
    auto config = harness.config();
    config.events = sink;
    auto prepared = harness.prepare(std::move(config));
    if (!prepared) throw std::runtime_error(prepared.error().full());
    engine.emplace(*prepared);
    // The entry goes in directly, without moving historyRev, so the revision still has its
    // starting value when the loop begins.
    engine->with_state([](EngineState& state) {
      vm::store::HistoryEntry entry;
      entry.id = "h1";
      entry.text = "hello";
      state.history.push_back(entry);
    });
    harness.runtime.spawn(vm::engine::snapshot_pusher_loop(*engine));
  }

  void notify() { (*engine)->snapshotNotify.fire(); }
  // Settles first, so that the pusher has taken each wake-up before time moves.
  void advance(vm::runtime::Clock::Duration step) {
    if (!harness.runtime.settle() || !harness.clock.advance(step)) throw std::runtime_error("did not settle");
  }
  std::vector<RecordingSink::Pushed> pushed() {
    if (!harness.runtime.settle()) throw std::runtime_error("did not settle");
    return sink->pushed();
  }
  std::vector<vm::runtime::Clock::Duration> arrivals() {
    std::vector<vm::runtime::Clock::Duration> times;
    // Times are relative to start, which a test may reset to the moment of its own wake-up.
    for (const auto& push : pushed()) times.push_back(push.at - start);
    return times;
  }

  // The harness has to stay the first member: sink and start are initialised from its clock, and
  // members are built in the order of declaration.
  EngineHarness harness;
  std::shared_ptr<RecordingSink> sink;
  vm::runtime::Clock::Instant start;
  std::optional<Engine> engine;
};

TEST(SnapshotPusher, PushesFortyMillisecondsAfterAWakeUp) {
  PusherFixture fixture;
  fixture.advance(1h);
  EXPECT_TRUE(fixture.pushed().empty());  // nothing without a wake-up

  fixture.start = fixture.harness.clock.now();
  fixture.notify();
  fixture.advance(39ms);
  EXPECT_TRUE(fixture.pushed().empty());
  // This step reaches 40 ms exactly, so a push at 39 ms or at 41 ms would fail the test.
  fixture.advance(1ms);
  EXPECT_EQ(fixture.arrivals(), std::vector<vm::runtime::Clock::Duration>{40ms});
  fixture.advance(1h);
  EXPECT_EQ(fixture.pushed().size(), 1u);
}

TEST(SnapshotPusher, GathersABurstIntoOneSnapshotAndOneMorePass) {
  PusherFixture fixture;
  fixture.notify();
  fixture.advance(10ms);
  fixture.notify();
  fixture.advance(20ms);
  fixture.notify();
  fixture.notify();
  // The wake-ups come at 0, 10 and twice at 30 ms. The first leads to the push at 40 ms, the other
  // three share the one at 80 ms, and the rest of the hour stays silent.
  fixture.advance(1h);
  // The wake-ups stored during the first wait make exactly one more pass.
  EXPECT_EQ(fixture.arrivals(), (std::vector<vm::runtime::Clock::Duration>{40ms, 80ms}));
}

TEST(SnapshotPusher, CarriesTheHistoryOnlyWhenTheRevisionMoved) {
  PusherFixture fixture;
  const auto push = [&] {
    fixture.notify();
    fixture.advance(40ms);
    return fixture.pushed().back().snapshot;
  };

  const Snapshot first = push();
  ASSERT_TRUE(first.history);  // the revision starts at 1, so the first push carries it
  EXPECT_EQ(first.history->size(), 1u);
  EXPECT_EQ(first.historyRev, 1u);

  const Snapshot unchanged = push();
  EXPECT_FALSE(unchanged.history);
  EXPECT_EQ(unchanged.historyRev, 1u);

  (*fixture.engine)->historyRev.fetch_add(1);
  const Snapshot moved = push();
  ASSERT_TRUE(moved.history);
  EXPECT_EQ(moved.historyRev, 2u);
  // Sending the history at revision 2 has to be remembered, or each later push would carry the
  // whole list again.
  EXPECT_FALSE(push().history);
}

TEST(SnapshotPusher, ShowsTheStateAsItIsAfterTheWait) {
  PusherFixture fixture;
  fixture.notify();
  fixture.advance(20ms);
  fixture.engine->with_state([](EngineState& state) { state.paused = true; });
  fixture.advance(20ms);
  // The pause was set 20 ms into the wait, and the push at 40 ms already shows it. The state is
  // therefore read when the wait ends and not when the wake-up arrives.
  const auto pushed = fixture.pushed();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(pushed[0].snapshot.paused);
}

TEST(SnapshotPusher, TheFirstSnapshotAfterEngineStartCarriesTheHistory) {
  EngineHarness harness;
  auto sink = std::make_shared<RecordingSink>(harness.clock);
  auto config = harness.config();
  config.events = sink;
  auto engine = harness.start(std::move(config));
  ASSERT_TRUE(engine) << engine.error().full();
  ASSERT_TRUE(harness.runtime.settle());
  // The test fires no wake-up itself: starting the engine leaves one, and its push is still held
  // back because the clock has not moved.
  EXPECT_TRUE(sink->pushed().empty());

  ASSERT_TRUE(harness.clock.advance(40ms));
  const auto pushed = sink->pushed();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(pushed[0].snapshot.history);
  EXPECT_EQ(pushed[0].snapshot.me.port, (*engine)->port);
}

// Neither a user interface that throws nor a pass that fails ends the pushes that come after.
TEST(SnapshotPusher, GoesOnAfterTheSinkThrowsOrAPassFails) {
  EngineHarness harness;
  auto prepared = harness.prepare();
  ASSERT_TRUE(prepared) << prepared.error().full();
  const Engine engine = *prepared;
  harness.runtime.spawn(vm::engine::snapshot_pusher_loop(engine));
  velmoranth_test::LogCapture logs;
  const auto push = [&] {
    engine->snapshotNotify.fire();
    return harness.runtime.settle() && harness.clock.advance(40ms);
  };

  // The sink counts a snapshot even when it throws, so the count of 1 shows that the push was
  // attempted.
  harness.events->failing = true;
  ASSERT_TRUE(push());
  EXPECT_EQ(harness.events->snapshots(), 1);
  harness.events->failing = false;
  // One failing wait ends that pass before it reaches the sink, so the count stays at 1 until the
  // next wake-up.
  harness.faults.fail_sleeps(1);
  ASSERT_TRUE(push());
  EXPECT_EQ(harness.events->snapshots(), 1);
  ASSERT_TRUE(push());
  EXPECT_EQ(harness.events->snapshots(), 2);

  EXPECT_EQ(logs.messages(vm::engine::log_target),
            (std::vector<std::string>{"event sink snapshot: the window is gone",
                                      "snapshot pusher: the clock failed"}));
}

TEST(Notices, ASinkThatThrowsIsLoggedAndGoesNoFurther) {
  velmoranth_test::FakeEventSink sink;
  sink.failing = true;
  velmoranth_test::LogCapture logs;
  const vm::engine::Notice notice{vm::engine::Notice::Error{"x"}};

  vm::engine::send_notice(sink, notice);

  // The sink records the notice before it throws, so delivery was tried once, and send_notice
  // still returned normally.
  EXPECT_EQ(sink.notices(), std::vector<vm::engine::Notice>{notice});
  EXPECT_EQ(logs.messages(vm::engine::log_target),
            std::vector<std::string>{"event sink notice: the window is gone"});
}

}  // namespace
