/*
 * Tests when the engine's history saver puts the history list on disk, and what a flush adds to
 * that. A test changes the history, moves the harness clock by hand and then asks whether a file
 * has appeared, which pins a write down to the millisecond. Failures are brought about with
 * folders standing where files must go, or with a clock that fails, and are then seen in the
 * captured log or in the returned error. The last tests call the flush and the revision check
 * directly, without waiting for the saver.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/history/history_rules.hpp"
#include "engine/history/history_saver.hpp"
#include "engine/state_saves.hpp"
#include "store/config.hpp"
#include "store/history.hpp"
#include "store/outbox.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::store::HistoryEntry;

// An engine with only its history saver running, so that every write seen here is the saver's.
class HistorySaver : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
    harness.runtime.spawn(vm::engine::history_saver_loop(*engine));
    ASSERT_TRUE(harness.runtime.settle());
  }

  // Puts the entry in front, because the list is kept newest first, and reports the change with
  // nothing removed. The id doubles as the text, so the ids read back from the file are enough to
  // tell the entries apart.
  void add_entry(const std::string& id) {
    vm::engine::change_history(*engine, [&](EngineState& state) {
      HistoryEntry added;
      added.id = id;
      added.text = id;
      state.history.insert(state.history.begin(), added);
      return vm::engine::HistoryChange{.changed = true, .removed = {}};
    });
  }

  std::filesystem::path file() const { return harness.data_dir() / "history.json"; }

  // The ids in "history.json", newest first, after which the file is removed so that the next write shows.
  std::optional<std::vector<std::string>> take_written() {
    std::ifstream in(file(), std::ios::binary);
    // A missing file means no write since the last call. That differs from an empty vector, which
    // would be a write of an empty list.
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Closed before the removal, since Windows does not delete a file that is still open this way.
    in.close();
    std::filesystem::remove(file());
    auto history = vm::store::parse_history(bytes);
    // An unparsable file comes back as a single odd id, so the comparison in the test fails and
    // shows the parse error.
    if (!history) return std::vector<std::string>{"unreadable: " + history.error().full()};
    std::vector<std::string> ids;
    for (const auto& entry : *history) ids.push_back(entry.id);
    return ids;
  }

  EngineHarness harness;
  // Optional because it can be built only once the harness has prepared a configuration. Declared
  // after the harness, so it is destroyed first.
  std::optional<Engine> engine;
};

TEST_F(HistorySaver, WritesOnceHalfASecondAfterASingleChange) {
  add_entry("a");
  // 499 ms is the last step before the write is due; the 1 ms that follows completes the 500 ms
  // delay.
  ASSERT_TRUE(harness.clock.advance(499ms));
  EXPECT_EQ(take_written(), std::nullopt);
  ASSERT_TRUE(harness.clock.advance(1ms));
  EXPECT_EQ(take_written(), std::vector<std::string>{"a"});
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, ChangesDuringTheWaitGoIntoThatWriteAndNoneRepeatsIt) {
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(100ms));
  add_entry("b");
  ASSERT_TRUE(harness.clock.advance(300ms));
  add_entry("c");
  // The delay runs from the first change: "a" at 0 ms, "b" at 100 ms, "c" at 400 ms, and the write
  // at 500 ms holds all three. Were it restarted by later changes, nothing would be on disk yet.
  ASSERT_TRUE(harness.clock.advance(100ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"c", "b", "a"}));

  // The wake-ups the later changes left find that list on disk already.
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, WritesNothingWithoutAChange) {
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, GoesOnAfterAFailedWrite) {
  velmoranth_test::LogCapture logs;
  const auto blocker = harness.data_dir() / "history.json.tmp";
  // A folder under the temporary file's name keeps that file from being opened for writing, so the
  // write fails before "history.json" appears.
  std::filesystem::create_directories(blocker);
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(500ms));
  EXPECT_EQ(take_written(), std::nullopt);
  const auto lines = logs.messages("velmoranth_core::engine");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("history save: ", 0), 0u) << lines[0];

  std::filesystem::remove(blocker);
  add_entry("b");
  ASSERT_TRUE(harness.clock.advance(500ms));
  // "a" is written too, although its own write failed, because a write carries the whole list and
  // not just the latest change.
  EXPECT_EQ(take_written(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(HistorySaver, GoesOnAfterAFailedPass) {
  velmoranth_test::LogCapture logs;
  // The one failing sleep ends the saver's pass before its write. "a" then stays unsaved for the
  // full ten seconds, until the next change wakes the loop and both entries are written.
  harness.faults.fail_sleeps(1);
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
  EXPECT_EQ(logs.messages("velmoranth_core::engine"),
            std::vector<std::string>{"history saver: the clock failed"});

  add_entry("b");
  ASSERT_TRUE(harness.clock.advance(500ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"b", "a"}));
}

// Runs `during_write` once from inside the saver's write job: a failed write logs its warning there, before
// the job ends, so whatever the function changes, it changes while that write is still under way.
class InsideTheWrite final : public vm::util::LogSink {
 public:
  explicit InsideTheWrite(std::function<void()> during_write) : during_write_(std::move(during_write)) {
    vm::util::set_log_sink(this);
  }
  // The sink is registered by address and unregistered in the destructor, so destroying a copy
  // would take the original out of use.
  InsideTheWrite(const InsideTheWrite&) = delete;
  InsideTheWrite& operator=(const InsideTheWrite&) = delete;
  ~InsideTheWrite() override { vm::util::set_log_sink(nullptr); }

  bool enabled(vm::util::LogLevel, std::string_view) const override { return true; }
  void write(vm::util::LogLevel, std::string_view, std::string_view message) override {
    if (!message.starts_with("history save: ")) return;
    std::function<void()> once;
    {
      // The function is swapped out under the lock, so it runs once even if two threads log at the
      // same time. It is called after the lock is released, because it may log itself and come
      // back into this method, which would deadlock on the mutex.
      std::lock_guard lock(mutex_);
      once.swap(during_write_);
    }
    if (once) once();
  }

 private:
  std::mutex mutex_;
  std::function<void()> during_write_;
};

TEST_F(HistorySaver, AChangeDuringAWriteGivesExactlyOneMoreWrite) {
  // Nothing can be renamed over a folder, so the first write fails and logs from inside the job.
  const auto blocker = file();
  std::filesystem::create_directories(blocker);
  // Clears the way for the next write and adds "b" while the first one, started for "a", has not
  // ended.
  InsideTheWrite change([&] {
    std::filesystem::remove(blocker);
    add_entry("b");
  });
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(500ms));
  // The folder is gone and no file has taken its place, so the hook has run and the first write
  // did fail.
  EXPECT_FALSE(std::filesystem::exists(file()));

  // "b" gets a full delay of its own, counted from the moment it was added at 500 ms, so the
  // second write comes at 1000 ms.
  ASSERT_TRUE(harness.clock.advance(499ms));
  EXPECT_EQ(take_written(), std::nullopt);
  ASSERT_TRUE(harness.clock.advance(1ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"b", "a"}));
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

// The quit path: what changed within the save delay reaches the disk, once, and state files staged but not
// yet written are waited for.
TEST_F(HistorySaver, FlushWritesAChangeTheSaverHasNotReachedYetAndOnlyOnce) {
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(100ms));
  ASSERT_TRUE(vm::engine::flush_history(*engine));
  EXPECT_EQ(take_written(), std::vector<std::string>{"a"});

  // The saver's own wake-up for "a" falls within these ten seconds and must find nothing left to
  // write.
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
  // A flush with nothing to write still reports success.
  ASSERT_TRUE(vm::engine::flush_history(*engine));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, AnOlderListNeverLandsAfterANewerOne) {
  HistoryEntry older;
  older.id = "older";
  HistoryEntry newer;
  newer.id = "newer";
  ASSERT_TRUE(vm::engine::write_history_revision(*engine, vm::store::history_json({newer}), 3));
  // Revision 3 is on disk by now, so 2 and a second 3 are both dropped. Dropping them counts as
  // success, because the disk already holds a list at least as new.
  ASSERT_TRUE(vm::engine::write_history_revision(*engine, vm::store::history_json({older}), 2));
  ASSERT_TRUE(vm::engine::write_history_revision(*engine, vm::store::history_json({older}), 3));
  EXPECT_EQ(take_written(), std::vector<std::string>{"newer"});
}

TEST_F(HistorySaver, AFailedFlushReportsItAndTheNextOneWrites) {
  const auto blocker = file();
  std::filesystem::create_directories(blocker);
  add_entry("a");
  const auto failed = vm::engine::flush_history(*engine);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full().rfind("history save: ", 0), 0u) << failed.error().full();

  std::filesystem::remove(blocker);
  // No new change is needed: a failed flush leaves the list due, so the next flush writes it.
  ASSERT_TRUE(vm::engine::flush_history(*engine));
  EXPECT_EQ(take_written(), std::vector<std::string>{"a"});
}

TEST_F(HistorySaver, FlushWaitsForTheStagedConfigurationAndOutbox) {
  engine->with_state([&](EngineState& state) {
    state.config.settings.deviceName = "staged name";
    state.outbox["staged-peer"] = {};
    vm::engine::stage_config(*engine, state);
    vm::engine::stage_outbox(*engine, state);
  });
  // The files are read back with no clock step in between, so finding the staged values shows that
  // the flush returned after both writes.
  ASSERT_TRUE(vm::engine::flush_history(*engine));
  EXPECT_EQ(vm::store::load_config(harness.data_dir()).config.settings.deviceName, "staged name");
  EXPECT_TRUE(vm::store::load_outbox(harness.data_dir()).outbox.contains("staged-peer"));
}

}  // namespace
