/*
 * Runs update_settings, pause_for and set_paused against an engine that the harness prepares with
 * its own data folder and clock. The settings tests follow one request through its steps: the
 * values are normalised, kept in memory, written to config.json, and then passed on to the
 * identity, the mDNS responder, the history and the wake-ups. A failed write stops that chain
 * after the memory step, and a later retry or the final flush brings the file up to date. The
 * pause tests read the paused flag, its end time and the two wake-ups together after an operation.
 * Reading a wake-up also consumes it, so the order of the checks matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/history/history_saver.hpp"
#include "engine/ui/pause.hpp"
#include "engine/ui/settings_ops.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using velmoranth_test::FakeMdnsResponder;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::MdnsResponder;
using vm::store::HistoryEntry;
using vm::store::Settings;

// Counts pieces, not bytes: 64 copies of a four-byte emoji make 256 bytes. The name cases use this
// to show that the limit of 64 applies to characters.
std::string repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The ids run from prefix0 upwards, so entries("pin", 10, true) gives pin0 to pin9. The trimming
// test rebuilds its expected ids from the same pattern.
std::vector<HistoryEntry> entries(const std::string& prefix, int count, bool pinned = false) {
  std::vector<HistoryEntry> made;
  for (int i = 0; i < count; ++i) {
    HistoryEntry entry;
    entry.id = prefix + std::to_string(i);
    entry.text = entry.id;
    entry.pinned = pinned;
    made.push_back(entry);
  }
  return made;
}

class SettingsOps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = harness.config();
    config.defaultDeviceName = "Study PC";
    auto prepared = harness.prepare(std::move(config));
    ASSERT_TRUE(prepared) << prepared.error().full();
    // The engine sits in an optional because it exists only after prepare has succeeded. The tests
    // dereference it unchecked, which holds because GoogleTest skips the test body after a fatal
    // failure in SetUp.
    engine.emplace(*prepared);
    (*engine)->mdnsDaemon.with([&](std::shared_ptr<MdnsResponder>& slot) { slot = responder; });
  }

  // Returns a copy, so the result can be compared after with_state has ended and later changes to
  // the engine do not show in it.
  Settings settings() const {
    return engine->with_state([](const EngineState& state) { return state.config.settings; });
  }
  std::size_t history_size() const {
    return engine->with_state([](const EngineState& state) { return state.history.size(); });
  }

  EngineHarness harness;
  std::optional<Engine> engine;
  // SetUp puts this same object into the engine's mdnsDaemon slot. The shared pointer kept here
  // lets a test read the registrations the engine made.
  std::shared_ptr<FakeMdnsResponder> responder = std::make_shared<FakeMdnsResponder>();
};

// The rows run in order against one engine and build on each other: the blank and empty names fall
// back to the "Work PC" that earlier rows stored. The limit is held between 20 and 1000, so 0, 5
// and 19 become 20, while 1001 and 5000 become 1000.
TEST_F(SettingsOps, TrimsAndCutsTheNameAndClampsTheHistoryLimit) {
  const struct {
    const char* name;
    std::string deviceName;
    std::uint64_t historyLimit;
    std::string keptName;
    std::uint64_t keptLimit;
  } cases[] = {
      {"spaces around the name", "  Work PC \t", 300, "Work PC", 300},
      {"Unicode white space around it", "\u3000Work PC\u00a0\u2003", 20, "Work PC", 20},
      // The name the device has now stays, not the start record's "Study PC".
      {"a blank name", " \n ", 0, "Work PC", 20},
      {"an empty name", "", 5, "Work PC", 20},
      {"70 characters", repeat("a", 70), 5000, repeat("a", 64), 1000},
      {"64 four-byte characters", repeat("😀", 64), 1000, repeat("😀", 64), 1000},
      {"65 four-byte characters", repeat("😀", 65), 1001, repeat("😀", 64), 1000},
      {"cut after trimming", " " + repeat("b", 64) + " ", 19, repeat("b", 64), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings wanted;
    wanted.deviceName = c.deviceName;
    wanted.historyLimit = c.historyLimit;
    wanted.theme = "dark";
    ASSERT_TRUE(update_settings(*engine, wanted));
    // Starting from the whole request means each field other than the name and the limit must come
    // through unchanged, the theme included.
    Settings kept = wanted;
    kept.deviceName = c.keptName;
    kept.historyLimit = c.keptLimit;
    EXPECT_EQ(settings(), kept);
    // The file must hold the normalised values too, not the raw request, or a restart would bring
    // back a different name or limit.
    EXPECT_EQ(vm::store::load_config(harness.data_dir()).config.settings, kept);
  }
}

TEST_F(SettingsOps, AFailedSaveReturnsItsErrorKeepsTheSettingsInMemoryAndStopsThere) {
  // Thirty entries are more than the new limit of 20, so trimming would show in the size.
  engine->with_state([](EngineState& state) { state.history = entries("u", 30); });
  const std::string old_name = settings().deviceName;
  // A folder where the save writes its temporary file.
  std::filesystem::create_directory(harness.data_dir() / "config.json.tmp");

  Settings wanted;
  wanted.deviceName = "Renamed";
  wanted.historyLimit = 20;
  const auto saved = update_settings(*engine, wanted);

  ASSERT_FALSE(saved);
  // "Renamed" and 20 already meet the rules for names and limits, so the settings in memory equal
  // the request exactly.
  EXPECT_EQ(settings(), wanted);
  EXPECT_EQ(history_size(), 30u);  // the lowered limit was not applied
  // The identity, the registration and both wake-ups come after the save, so none of them may show
  // a trace of the failed change.
  EXPECT_EQ((*engine)->identity.current().name, old_name);
  EXPECT_TRUE(responder->registered().empty());
  EXPECT_FALSE(harness.take_wakeup((*engine)->snapshotNotify));
  EXPECT_FALSE(harness.take_wakeup((*engine)->historySaveNotify));
}

// The settings in memory stay, and the file catches up: by the retry a few seconds after the failure, or by
// the last write before the process ends, whichever comes first.
TEST_F(SettingsOps, AChangeMadeWhileTheFileCannotBeWrittenReachesItOnceItCan) {
  using namespace std::chrono_literals;
  const auto blocker = harness.data_dir() / "config.json.tmp";
  // Both rounds share one engine and one file, so the second starts with "dark" already saved. It
  // has to ask for "light", or the file would match before the flush had written anything.
  for (const bool at_exit : {false, true}) {
    SCOPED_TRACE(at_exit ? "at exit" : "by the retry");
    std::filesystem::create_directory(blocker);
    Settings wanted = settings();
    wanted.theme = at_exit ? "light" : "dark";

    const auto saved = update_settings(*engine, wanted);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().outer(), "config.json 저장 실패: 파일을 쓰지 못했습니다 (Is a directory)");
    EXPECT_EQ(settings().theme, wanted.theme);
    ASSERT_TRUE(harness.clock.advance(10s));  // still blocked: tried again and failed again
    EXPECT_NE(vm::store::load_config(harness.data_dir()).config.settings.theme, wanted.theme);
    std::filesystem::remove(blocker);
    if (at_exit) {
      // The clock does not move in this branch, so the write has to come from the flush and not
      // from the timed retry.
      ASSERT_TRUE(vm::engine::flush_history(*engine));
    } else {
      // The retry has to fall within five seconds of the folder's removal, without another call to
      // update_settings.
      ASSERT_TRUE(harness.clock.advance(5s));
    }
    EXPECT_EQ(vm::store::load_config(harness.data_dir()).config.settings.theme, wanted.theme);
  }
}

TEST_F(SettingsOps, ARenameIsPublishedAndRegisteredOnlyWhenTheNameChanged) {
  Settings wanted = settings();
  wanted.deviceName = "Living Room";
  ASSERT_TRUE(update_settings(*engine, wanted));
  EXPECT_EQ((*engine)->identity.current().name, "Living Room");
  ASSERT_EQ(responder->registered().size(), 1u);
  EXPECT_EQ(responder->registered()[0], (*engine)->identity.current());
  EXPECT_EQ(responder->registered()[0].port, (*engine)->port);
  // Taking the wake-up here clears it, so the check at the end of the test can only pass on one
  // fired by the second update.
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));

  wanted.deviceName = " Living Room ";  // the same name once trimmed
  // This makes the second update a real change: it must still refresh the snapshot although the
  // name needs no new registration.
  wanted.autoSend = false;
  ASSERT_TRUE(update_settings(*engine, wanted));
  EXPECT_EQ(responder->registered().size(), 1u);
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));
}

TEST_F(SettingsOps, LoweringTheLimitRemovesTheOldestUnpinnedEntriesAndKeepsPinnedOnes) {
  // Newest first: 75 unpinned, 10 pinned, 75 unpinned.
  std::vector<HistoryEntry> history = entries("new", 75);
  for (auto& pinned : entries("pin", 10, true)) history.push_back(pinned);
  for (auto& old : entries("old", 75)) history.push_back(old);
  const auto thumb = harness.folder.path() / "old0.thumb.png";
  std::ofstream(thumb) << "png";
  // Index 85 is old0, because 75 new and 10 pinned entries come before it. It falls outside the
  // new limit, so its thumbnail file has to go as well.
  history[85].thumb = thumb.string();
  engine->with_state([&](EngineState& state) { state.history = history; });
  const std::uint64_t rev = (*engine)->historyRev.load();

  Settings wanted = settings();
  wanted.historyLimit = 20;
  ASSERT_TRUE(update_settings(*engine, wanted));

  std::vector<std::string> kept_ids;
  engine->with_state([&](const EngineState& state) {
    for (const auto& entry : state.history) kept_ids.push_back(entry.id);
  });
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("new" + std::to_string(i));
  for (int i = 0; i < 10; ++i) expected.push_back("pin" + std::to_string(i));
  // Pinned entries do not count towards the limit: 20 unpinned and 10 pinned remain, 30 in all,
  // from 160.
  EXPECT_EQ(kept_ids, expected);
  // Removing 130 entries moves the revision by one step, not by one for each entry.
  EXPECT_EQ((*engine)->historyRev.load(), rev + 1);
  ASSERT_TRUE(vm::engine::flush_history(*engine));
  EXPECT_FALSE(std::filesystem::exists(thumb));
}

class Pause : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
  }

  // Holding state and wake-ups in one comparable value lets a single expectation also catch a
  // wake-up that should not have fired.
  struct Seen {
    bool paused = false;
    std::optional<std::int64_t> until;
    bool snapshot = false;
    bool scheduler = false;

    bool operator==(const Seen&) const = default;
  };
  // The pause state and which wake-ups the last operation left.
  Seen seen() {
    Seen now;
    engine->with_state([&](const EngineState& state) {
      now.paused = state.paused;
      now.until = state.pausedUntil;
    });
    // Both wake-ups are consumed here, so the next call reports only what was fired after this
    // one.
    now.snapshot = harness.take_wakeup((*engine)->snapshotNotify);
    now.scheduler = harness.take_wakeup((*engine)->schedulerNotify);
    return now;
  }

  EngineHarness harness;
  std::optional<Engine> engine;
};

TEST_F(Pause, ATimedPauseAndAPauseUntilResumedWithTheirWakeUps) {
  const std::int64_t wall = harness.clock.wall_ms();
  // The end is a wall clock time in milliseconds: 30 minutes add 1,800,000 to the current reading.
  // Pausing wakes the snapshot but not the scheduler.
  pause_for(*engine, 30);
  EXPECT_EQ(seen(),
            (Seen{.paused = true, .until = wall + 30 * 60'000, .snapshot = true, .scheduler = false}));

  // Resuming clears the end too and lets the scheduler send what waited.
  set_paused(*engine, false);
  EXPECT_EQ(seen(), (Seen{.paused = false, .until = std::nullopt, .snapshot = true, .scheduler = true}));

  pause_for(*engine, std::nullopt);
  EXPECT_EQ(seen(), (Seen{.paused = true, .until = std::nullopt, .snapshot = true, .scheduler = false}));

  // The end set by this timed pause must be gone after the plain pause that follows, or sending
  // would resume after five minutes.
  pause_for(*engine, 5);
  set_paused(*engine, true);  // a plain pause has no end
  EXPECT_EQ(seen(), (Seen{.paused = true, .until = std::nullopt, .snapshot = true, .scheduler = false}));
}

TEST_F(Pause, TheEndOfATimedPauseSaturates) {
  constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
  // One reading serves all rows, because the harness clock stands still until a test advances it.
  const std::int64_t wall = harness.clock.wall_ms();
  const struct {
    const char* name;
    std::uint64_t minutes;
    std::int64_t until;
  } cases[] = {
      {"no minutes", 0, wall},
      {"an hour", 60, wall + 3'600'000},
      {"the product fits, the sum does not", static_cast<std::uint64_t>(latest / 60'000), latest},
      {"the product does not fit", static_cast<std::uint64_t>(latest / 60'000) + 1, latest},
      {"the largest number of minutes", std::numeric_limits<std::uint64_t>::max(), latest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The largest whole number of minutes is 153,722,867,280,912, which gives
    // 9,223,372,036,854,720,000 ms and leaves 55,807 ms below the maximum. Adding the wall time
    // passes that, and one more minute already overflows the product. Both must stop at the
    // maximum and not wrap round to an end in the past.
    pause_for(*engine, c.minutes);
    EXPECT_EQ(engine->with_state([](const EngineState& state) { return state.pausedUntil; }), c.until);
  }
}

}  // namespace
