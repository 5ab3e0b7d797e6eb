/*
 * Checks the rules by which entries leave the history and what a change sets off.
 * enforce_history_limit and clear_history remove entries; change_history, called directly in the
 * last tests, moves the revision and wakes the saver and the snapshot when its function reports a
 * change. Files of removed entries wait on disk until flush_history or write_history_revision has
 * written a list without them, so the tests look at the files before and after such a write.
 * Strings of U and P stand for whole histories, which makes order and pins easy to compare.
 */
#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/history/history_rules.hpp"
#include "engine/history/history_saver.hpp"
#include "engine/history/local_entry_id.hpp"
#include "store/history.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using vm::engine::clear_history;
using vm::engine::enforce_history_limit;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::find_entry;
using vm::store::HistoryEntry;

HistoryEntry entry(std::string id, bool pinned = false) {
  HistoryEntry made;
  made.id = std::move(id);
  // Built from made.id because id has already been moved from.
  made.text = "text of " + made.id;
  made.pinned = pinned;
  return made;
}

// "U" unpinned, "P" pinned, newest first; ids are the letter and the position.
std::vector<HistoryEntry> history_of(const std::string& shape) {
  std::vector<HistoryEntry> history;
  for (std::size_t i = 0; i < shape.size(); ++i)
    history.push_back(entry(shape[i] + std::to_string(i), shape[i] == 'P'));
  return history;
}

std::string shape_of(const Engine& engine) {
  return engine.with_state([](const EngineState& state) {
    std::string shape;
    for (const auto& kept : state.history) shape += kept.pinned ? 'P' : 'U';
    return shape;
  });
}

// Sets the state directly, without moving the revision or waking a notifier, so an engine is still
// at revision 1 when the call under test runs.
void set_history(const Engine& engine, std::vector<HistoryEntry> history, std::uint64_t limit = 200) {
  engine.with_state([&](EngineState& state) {
    state.history = std::move(history);
    state.config.settings.historyLimit = limit;
  });
}

std::filesystem::path make_file(const EngineHarness& harness, const std::string& name) {
  const auto path = harness.folder.path() / name;
  std::ofstream(path) << name;
  return path;
}

TEST(HistoryLimit, CutsOnlyUnpinnedEntriesBeyondTheLimitAndWakesOnlyWhenItCut) {
  struct Case {
    const char* name;
    std::string before;
    std::uint64_t limit;
    std::string after;
  };
  // 25 unpinned and 3 pinned entries: with a limit of 20 the ten in front of the first P and the
  // first ten behind it stay, and the last five of the fifteen go.
  const std::string u25_p3 = std::string(10, 'U') + "P" + std::string(15, 'U') + "P" + "P";
  const std::string u20_p30 = std::string(30, 'P') + std::string(20, 'U');
  const Case cases[] = {
      {"five oldest unpinned go, pinned stay where they are", u25_p3, 20,
       std::string(10, 'U') + "P" + std::string(10, 'U') + "PP"},
      {"pinned entries never count", u20_p30, 20, u20_p30},
      {"a raised limit cuts nothing", "UUUPU", 200, "UUUPU"},
      {"a limit of 0 keeps one", "UPUU", 0, "UP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    auto engine = harness.prepare();
    ASSERT_TRUE(engine) << engine.error().full();
    set_history(*engine, history_of(c.before), c.limit);

    enforce_history_limit(*engine);

    EXPECT_EQ(shape_of(*engine), c.after);
    // Without a cut the revision stays at 1 and both notifiers stay silent, so there is no
    // needless save or snapshot.
    const bool cut = c.after != c.before;
    EXPECT_EQ((*engine)->historyRev.load(), cut ? 2u : 1u);
    EXPECT_EQ(harness.take_wakeup((*engine)->historySaveNotify), cut);
    EXPECT_EQ(harness.take_wakeup((*engine)->snapshotNotify), cut);
  }
}

// Only once a history file without them has landed: until then the file on disk lists them.
TEST(HistoryLimit, RemovedEntriesTakeTheirOwnFilesButNeverTheUsersFile) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();

  // The owned flag decides about path alone: the owned image goes with its entry and the user's
  // report.pdf stays, but the thumbnail beside report.pdf goes although that entry owns nothing.
  HistoryEntry owned = entry("owned");
  owned.path = make_file(harness, "image.png").string();
  owned.owned = true;
  owned.thumb = (harness.folder.path() / "gone.thumb.png").string();  // already deleted: the rest still goes
  owned.rich = make_file(harness, "owned.rich.json").string();
  HistoryEntry users = entry("users");
  users.path = make_file(harness, "report.pdf").string();
  users.thumb = make_file(harness, "users.thumb.png").string();
  set_history(*engine, {entry("kept"), owned, users}, 0);

  enforce_history_limit(*engine);

  EXPECT_EQ(shape_of(*engine), "U");
  for (const auto* file : {&*owned.path, &*owned.rich, &*users.path, &*users.thumb}) {
    EXPECT_TRUE(std::filesystem::exists(*file)) << *file;
  }
  ASSERT_TRUE(vm::engine::flush_history(*engine));
  EXPECT_FALSE(std::filesystem::exists(*owned.path));
  EXPECT_FALSE(std::filesystem::exists(*owned.rich));
  EXPECT_TRUE(std::filesystem::exists(*users.path));
  EXPECT_FALSE(std::filesystem::exists(*users.thumb));
}

TEST(ClearHistory, KeepsPinnedEntriesInOrderAndAlwaysCountsAsAChange) {
  for (const std::string before : {"UPUPU", "PP", ""}) {
    SCOPED_TRACE(before);
    EngineHarness harness;
    auto engine = harness.prepare();
    ASSERT_TRUE(engine) << engine.error().full();
    set_history(*engine, history_of(before));
    HistoryEntry with_file = entry("file");
    with_file.thumb = make_file(harness, "file.thumb.png").string();
    // An empty history stays empty, so the file belongs to no entry and must survive the clear; in
    // the other cases it belongs to an unpinned entry and goes.
    if (!before.empty()) engine->with_state([&](EngineState& state) { state.history.push_back(with_file); });

    clear_history(*engine);

    const auto kept = engine->with_state([](const EngineState& state) { return state.history; });
    std::vector<std::string> kept_ids;
    std::vector<std::string> pinned_ids;
    for (const auto& e : kept) kept_ids.push_back(e.id);
    for (const auto& e : history_of(before)) {
      if (e.pinned) pinned_ids.push_back(e.id);
    }
    EXPECT_EQ(kept_ids, pinned_ids);
    // Unlike the limit, a clear that finds nothing to remove, as with "", still moves the revision
    // and wakes both notifiers.
    EXPECT_EQ((*engine)->historyRev.load(), 2u);
    EXPECT_TRUE(harness.take_wakeup((*engine)->historySaveNotify));
    EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));
    ASSERT_TRUE(vm::engine::flush_history(*engine));
    EXPECT_EQ(std::filesystem::exists(*with_file.thumb), before.empty());
  }
}

TEST(FindEntry, GivesAFullCopyOfTheFirstEntryWithTheId) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  // The 5000 characters show that the copy is not shortened, and the second entry with the same id
  // that the search stops at the first match.
  HistoryEntry long_text = entry("long");
  long_text.text = std::string(5000, 'x');
  HistoryEntry later_twin = entry("long");
  later_twin.text = "the older twin";
  set_history(*engine, {entry("a"), long_text, later_twin});

  const auto found = find_entry(*engine, "long");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, long_text);
  EXPECT_FALSE(find_entry(*engine, "missing"));
  EXPECT_FALSE(find_entry(*engine, "lon"));
}

// Whoever wakes on either notifier finds the revision moved and the files of removed entries still there:
// they go once a write without them has landed. A change function that reports no change moves and wakes
// nothing.
TEST(HistoryChangeProtocol, WakesTheSaverAndTheSnapshotAfterTheRevisionAndBeforeTheFilesGo) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  const Engine& running = *engine;
  HistoryEntry leaving = entry("leaving");
  leaving.thumb = make_file(harness, "leaving.thumb.png").string();
  set_history(running, {leaving});

  struct Seen {
    std::atomic<int> wakes{0};
    std::atomic<std::uint64_t> rev{0};
    std::atomic<bool> file_left{false};
  };
  auto saver = std::make_shared<Seen>();
  auto snapshot = std::make_shared<Seen>();
  const auto watch = [&](vm::runtime::Notifier& notifier, std::shared_ptr<Seen> seen) {
    harness.runtime.spawn([&notifier, seen, running, thumb = *leaving.thumb]() -> asio::awaitable<void> {
      // Each task waits once and ends, so it records the first wake-up alone. The count is raised
      // last, so whoever reads 1 also finds the revision and the file flag set.
      co_await notifier.wait();
      seen->rev = running->historyRev.load();
      seen->file_left = std::filesystem::exists(thumb);
      seen->wakes.fetch_add(1);
    });
  };
  watch(running->historySaveNotify, saver);
  watch(running->snapshotNotify, snapshot);
  // Lets both tasks reach their wait first, so that a wrong wake-up from the next call would be
  // recorded.
  ASSERT_TRUE(harness.runtime.settle());

  EXPECT_FALSE(vm::engine::change_history(running, [](EngineState&) { return vm::engine::HistoryChange{}; }));
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_EQ(saver->wakes.load() + snapshot->wakes.load(), 0);
  EXPECT_EQ(running->historyRev.load(), 1u);

  EXPECT_TRUE(vm::engine::change_history(running, [](EngineState& state) {
    // The removed entries are handed back in the result, because the file names in them decide
    // what a later write may delete.
    vm::engine::HistoryChange done{.changed = true, .removed = std::move(state.history)};
    state.history.clear();
    return done;
  }));
  ASSERT_TRUE(harness.runtime.settle());
  for (const auto& seen : {saver, snapshot}) {
    EXPECT_EQ(seen->wakes.load(), 1);
    EXPECT_EQ(seen->rev.load(), 2u);
    EXPECT_TRUE(seen->file_left.load());
  }
  ASSERT_TRUE(vm::engine::flush_history(running));
  EXPECT_FALSE(std::filesystem::exists(*leaving.thumb));
}

// A write deletes the files of the entries it no longer lists, but none that an entry still in the history,
// or still in that file, names; until then the id of an entry whose files wait is not free for new files.
TEST(HistoryChangeProtocol, AWriteDeletesOnlyFilesThatNoEntryOfTheHistoryOrOfTheFileNames) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  const Engine& running = *engine;
  // The first name becomes the owned path, an optional second one the thumb. make_file returns the
  // same path for the same name, which is how the entries below come to share files.
  const auto owning = [&](std::string id, std::vector<std::string> names) {
    HistoryEntry made = entry(std::move(id));
    made.path = make_file(harness, names[0]).string();
    made.owned = true;
    if (names.size() > 1) made.thumb = make_file(harness, names[1]).string();
    return made;
  };
  const HistoryEntry first = owning("first", {"first.png", "shared.thumb.png"});
  const HistoryEntry second = owning("second", {"second.png", "shared.thumb.png"});
  HistoryEntry twin = owning("twin", {"first.png"});
  // twin names first.png without owning it; being named is enough to keep the file.
  twin.owned = false;
  set_history(running, {entry("kept"), twin, first, second});
  const auto remove = [&](const std::string& id) {
    vm::engine::change_history(running, [&](EngineState& state) {
      vm::engine::HistoryChange done{.changed = true, .removed = {}};
      // The id has to be in the history, since the result is used without a check. The entry is
      // copied before erase makes the iterator invalid.
      const auto found = std::ranges::find(state.history, id, &HistoryEntry::id);
      done.removed.push_back(*found);
      state.history.erase(found);
      return done;
    });
  };
  const auto exists = [&](const char* name) { return std::filesystem::exists(harness.folder.path() / name); };

  remove("first");
  // Revision 2 lists kept, twin and second. Removing second next makes revision 3, so this list is
  // already behind the state in memory when it is written below.
  const auto written_at_2 = running.with_state([](const EngineState& state) { return state.history; });
  remove("second");
  // The files of first still wait for deletion, so its id is not given out and another one comes
  // back.
  EXPECT_NE(vm::engine::local_entry_id(running, "first"), "first");

  // "twin" in the history names the picture; "second", still in the list of revision 2, the thumbnail.
  ASSERT_TRUE(vm::engine::write_history_revision(running, vm::store::history_json(written_at_2), 2));
  EXPECT_TRUE(exists("first.png"));
  EXPECT_TRUE(exists("shared.thumb.png"));
  EXPECT_TRUE(exists("second.png"));
  // The write at revision 2 settled the files of first and freed its id; second is still in that
  // list, so its files and its id keep waiting.
  EXPECT_EQ(vm::engine::local_entry_id(running, "first"), "first");
  EXPECT_NE(vm::engine::local_entry_id(running, "second"), "second");

  // The flush writes a list without second: second.png and the thumbnail now have no entry left
  // that names them, while twin still holds first.png.
  ASSERT_TRUE(vm::engine::flush_history(running));
  EXPECT_FALSE(exists("shared.thumb.png"));
  EXPECT_FALSE(exists("second.png"));
  EXPECT_TRUE(exists("first.png"));
  EXPECT_EQ(vm::engine::local_entry_id(running, "second"), "second");
}

}  // namespace
