/*
 * Checks how one new entry enters the history: it goes to the front, replaces the newest entry
 * with the same kind and hash, and then the limit on unpinned entries applies. The insert tests
 * prepare a HistoryEngine, call history_insert and look at what is left, newest first. A fresh
 * fixture stands at revision 1 and an insert adds one. Files of entries that left are checked
 * after flush_history, because their deletion waits until the history is written.
 * find_history_entry is tested for the same matching rule.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/history/history_insert.hpp"
#include "engine/history/history_saver.hpp"
#include "history_fixture.hpp"

using namespace velmoranth_core;
using namespace velmoranth_test;
using store::ClipKind;
using store::HistoryEntry;

namespace {

HistoryEntry with_kind(HistoryEntry entry, ClipKind kind) {
  entry.kind = kind;
  return entry;
}

HistoryEntry with_hash(HistoryEntry entry, std::string hash) {
  entry.hash = std::move(hash);
  return entry;
}

// Each id gives a different text and so a different hash, so these entries leave through the limit
// and not as duplicates.
HistoryEntry unpinned(const std::string& id) { return text_entry(id, "text of " + id); }
HistoryEntry pinned(const std::string& id) { return text_entry(id, "text of " + id, 0, true); }

}  // namespace

// A match needs an equal kind and an equal, non-empty hash. The new entry is pinned if it came
// pinned or if the entry it replaces was, so copying a pinned text again does not lose the pin.
TEST(HistoryInsert, ReplacesTheNewestEntryOfTheSameKindAndContentAndKeepsItsPin) {
  // An image carrying the hash of the text "alpha", so that the kind alone keeps it from matching.
  const HistoryEntry alpha_image =
      with_kind(with_hash(text_entry("img", "x"), text_entry("", "alpha").hash), ClipKind::Image);
  struct Case {
    const char* name;
    std::vector<HistoryEntry> history;
    HistoryEntry added;
    std::vector<std::string> ids;
    bool front_pinned;
  };
  // In the last case a1 is the first match and leaves; a2 stays with its pin, and because a1 had
  // none the new entry ends up unpinned.
  const std::vector<Case> cases = {
      {"the same text leaves",
       {text_entry("b", "beta"), text_entry("a", "alpha")},
       text_entry("n", "alpha"),
       {"n", "b"},
       false},
      {"a pinned entry hands its pin on",
       {text_entry("b", "beta"), text_entry("a", "alpha", 0, true)},
       text_entry("n", "alpha"),
       {"n", "b"},
       true},
      {"a pin of the new entry stays",
       {text_entry("a", "alpha")},
       text_entry("n", "alpha", 0, true),
       {"n"},
       true},
      {"another kind with the same hash stays", {alpha_image}, text_entry("n", "alpha"), {"n", "img"}, false},
      {"an empty hash matches nothing",
       {with_hash(text_entry("e", "one"), "")},
       with_hash(text_entry("n", "two"), ""),
       {"n", "e"},
       false},
      {"only the newest duplicate leaves",
       {text_entry("a1", "alpha"), text_entry("b", "beta"), text_entry("a2", "alpha", 0, true)},
       text_entry("n", "alpha"),
       {"n", "b", "a2"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryEngine fixture(c.history);
    history_insert(fixture.engine(), c.added);
    EXPECT_EQ(fixture.ids(), c.ids);
    EXPECT_EQ(fixture.history().front().pinned, c.front_pinned);
  }
}

// The old entry's path is deleted only if the entry owned it, while thumb and rich go in either
// case. A file that the new entry names as well stays.
TEST(HistoryInsert, DeletesTheFilesOfEntriesThatLeaveUnlessTheNewEntrySharesThem) {
  struct Files {
    std::optional<std::string> path;
    std::optional<std::string> thumb;
    std::optional<std::string> rich;
    bool owned = false;
  };
  struct Case {
    const char* name;
    Files old_files;
    Files new_files;
    bool same_content;  // otherwise the old entry leaves through the limit of 1
    std::vector<std::string> kept;
    std::vector<std::string> deleted;
  };
  const std::vector<Case> cases = {
      {"an image copied again shares its file and thumbnail",
       {"a.png", "a.thumb.png", std::nullopt, true},
       {"a.png", "a.thumb.png", std::nullopt, true},
       true,
       {"a.png", "a.thumb.png"},
       {}},
      {"a replaced image with its own file",
       {"a.png", "a.thumb.png", std::nullopt, true},
       {"n.png", "n.thumb.png", std::nullopt, true},
       true,
       {"n.png", "n.thumb.png"},
       {"a.png", "a.thumb.png"}},
      {"a replaced rich text loses its side file",
       {std::nullopt, std::nullopt, "a.rich.json", false},
       {std::nullopt, std::nullopt, "n.rich.json", false},
       true,
       {"n.rich.json"},
       {"a.rich.json"}},
      {"a plain copy of a rich text",
       {std::nullopt, std::nullopt, "a.rich.json", false},
       {},
       true,
       {},
       {"a.rich.json"}},
      {"a side file both name stays",
       {std::nullopt, std::nullopt, "a.rich.json", false},
       {std::nullopt, std::nullopt, "a.rich.json", false},
       true,
       {"a.rich.json"},
       {}},
      {"a user's file leaving through the limit stays",
       {"user.txt", "u.thumb.png", std::nullopt, false},
       {},
       false,
       {"user.txt"},
       {"u.thumb.png"}},
      {"an owned file leaving through the limit goes",
       {"a.png", "a.thumb.png", "a.rich.json", true},
       {},
       false,
       {},
       {"a.png", "a.thumb.png", "a.rich.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A limit of 1 leaves no room for a second unpinned entry, so the old one goes even when the
    // texts differ.
    HistoryEngine fixture({}, 1);
    // The same name gives the same path and rewrites the same content, so old and new entries with
    // equal names really share the file.
    const auto made = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
      if (!name) return std::nullopt;
      return fixture.make_file(*name);
    };
    const auto with_files = [&](HistoryEntry entry, const Files& files) {
      entry.path = made(files.path);
      entry.thumb = made(files.thumb);
      entry.rich = made(files.rich);
      entry.owned = files.owned;
      return entry;
    };
    history_insert(fixture.engine(), with_files(text_entry("a", "alpha"), c.old_files));
    // Equal text makes the hashes match and the old entry is replaced; "other" matches nothing,
    // and the limit pushes "a" out.
    history_insert(fixture.engine(),
                   with_files(text_entry("n", c.same_content ? "alpha" : "other"), c.new_files));

    EXPECT_EQ(fixture.ids(), std::vector<std::string>{"n"});
    // Removed files stay on disk until a history without their entries is written, so without this
    // flush the deletion checks would come too early.
    ASSERT_TRUE(engine::flush_history(fixture.engine()));
    for (const auto& name : c.kept) EXPECT_TRUE(std::filesystem::exists(fixture.folder() / name)) << name;
    for (const auto& name : c.deleted) EXPECT_FALSE(std::filesystem::exists(fixture.folder() / name)) << name;
  }
}

TEST(HistoryInsert, KeepsTheLimitOfUnpinnedEntriesWhilePinnedOnesStay) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::vector<HistoryEntry> history;
    std::vector<std::string> ids;
  };
  // In the first case the list becomes n, u1, p1, u2, p2, u3: n, u1 and u2 fill the limit of 3 and
  // u3 goes. Limit 0 works like 1, so the entry just added survives.
  const std::vector<Case> cases = {
      {"limit 3 with two pinned",
       3,
       {unpinned("u1"), pinned("p1"), unpinned("u2"), pinned("p2"), unpinned("u3")},
       {"n", "u1", "p1", "u2", "p2"}},
      {"pinned entries at the end stay", 1, {unpinned("u1"), pinned("p1"), pinned("p2")}, {"n", "p1", "p2"}},
      {"limit 0 keeps one", 0, {unpinned("u1"), pinned("p1")}, {"n", "p1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryEngine fixture(c.history, c.limit);
    history_insert(fixture.engine(), unpinned("n"));
    EXPECT_EQ(fixture.ids(), c.ids);
  }
}

TEST(HistoryInsert, EveryCallMovesTheRevisionOnceBeforeWakingTheSaverAndTheSnapshot) {
  HistoryEngine fixture({text_entry("a", "alpha")});
  ASSERT_EQ(fixture.rev(), 1u);

  history_insert(fixture.engine(), text_entry("n1", "alpha"));  // replaces
  // Reading the wakes settles the runtime, so both watchers record revision 2 with n1 alone before
  // the next insert changes the list.
  ASSERT_EQ(fixture.saver_wakes().size(), 1u);
  history_insert(fixture.engine(), text_entry("n2", "beta"));  // replaces nothing, trims nothing

  // Each woken task already sees the new revision and the new list.
  const std::vector<SeenAtWake> expected = {{2, {"n1"}}, {3, {"n2", "n1"}}};
  EXPECT_EQ(fixture.saver_wakes(), expected);
  EXPECT_EQ(fixture.snapshot_wakes(), expected);
  EXPECT_EQ(fixture.rev(), 3u);
}

// Search, removal and insertion have to act as one step: if two threads both searched before
// either inserted, two entries would remain. Which id survives depends on scheduling, so only the
// count is checked.
TEST(HistoryInsert, ConcurrentInsertsOfTheSameContentLeaveOneEntry) {
  HistoryEngine fixture({});
  std::vector<std::thread> inserting;
  for (int i = 0; i < 8; ++i) {
    inserting.emplace_back(
        [&, i] { history_insert(fixture.engine(), text_entry(std::to_string(i), "same")); });
  }
  for (auto& thread : inserting) thread.join();
  EXPECT_EQ(fixture.history().size(), 1u);
  // Eight inserts from revision 1, each counted even when it replaces an entry.
  EXPECT_EQ(fixture.rev(), 9u);
}

TEST(FindHistoryEntry, GivesTheNewestEntryOfThatKindAndHash) {
  const std::string alpha = text_entry("", "alpha").hash;
  // All three share one hash: the image in front shows that the kind is compared too, and t1
  // before t2 that the newest match wins.
  HistoryEngine fixture({with_kind(with_hash(text_entry("img", "x"), alpha), ClipKind::Image),
                         text_entry("t1", "alpha"), text_entry("t2", "alpha")});
  struct Case {
    ClipKind kind;
    std::string hash;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {ClipKind::Text, alpha, "t1"},
      {ClipKind::Image, alpha, "img"},
      {ClipKind::File, alpha, std::nullopt},
      {ClipKind::Text, text_entry("", "beta").hash, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_history_entry(fixture.engine(), c.kind, c.hash);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << store::clip_kind_text(c.kind);
  }
  EXPECT_EQ(find_history_entry(fixture.engine(), ClipKind::Text, alpha)->text, "alpha");
}
