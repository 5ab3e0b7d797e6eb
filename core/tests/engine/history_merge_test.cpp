/*
 * Checks how a peer's texts are merged into the local history. A text not yet here is placed by
 * its time, with a time ahead of the local clock set back to now; a text already here can only
 * gain a pin; a sensitive text is not added. A batch counts as one change: the revision moves once
 * and the saver and the snapshot wake once, or nothing moves if nothing changed. The limit is
 * applied afterwards as a change of its own, so one merge can move the revision twice.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "engine/history/history_merge.hpp"
#include "history_fixture.hpp"

using namespace velmoranth_core;
using namespace velmoranth_test;
using protocol::HistItem;
using store::ClipKind;
using store::HistoryEntry;

namespace {

// Its id becomes the sourceId of a merged entry even when the item names another origin; its name
// and platform are used only when the item names none.
const store::PairedPeer peer = [] {
  store::PairedPeer made;
  made.id = "peer-1";
  made.name = "Desk";
  made.platform = "macos";
  return made;
}();

HistItem item(std::string text, std::int64_t ts, bool pinned = false) {
  return HistItem{
      .text = std::move(text), .ts = ts, .pinned = pinned, .originName = "", .originPlatform = ""};
}

// The pointer leads into the given vector, so the caller has to keep that vector alive and
// unchanged while using it.
const HistoryEntry* find_text(const std::vector<HistoryEntry>& history, const std::string& text) {
  for (const auto& entry : history) {
    if (entry.text == text) return &entry;
  }
  return nullptr;
}

std::vector<std::string> texts(const std::vector<HistoryEntry>& history) {
  std::vector<std::string> out;
  for (const auto& entry : history) out.push_back(entry.text.value_or(""));
  return out;
}

}  // namespace

TEST(MergeRemoteHistory, PlacesNewTextsByTheSendersTime) {
  // The manual clock's wall reading at start; checked below.
  constexpr std::int64_t now = 1'700'000'000'000;
  const std::vector<HistoryEntry> history = {
      text_entry("a", "at 5000", 5000), text_entry("b", "at 3000", 3000), text_entry("c", "at 1000", 1000)};
  struct Case {
    const char* name;
    std::int64_t ts;
    std::vector<std::string> order;
    std::int64_t stored_ts;
  };
  // A new text goes in front of the first entry with a strictly older time: 4000 stops before
  // 3000, while 3000 passes its equal and stops before 1000. A time one hour ahead of the clock
  // (3,600,000 ms) is stored as now.
  const std::vector<Case> cases = {
      {"between older and newer", 4000, {"at 5000", "new", "at 3000", "at 1000"}, 4000},
      {"after the entries of the same time", 3000, {"at 5000", "at 3000", "new", "at 1000"}, 3000},
      {"older than everything goes last", 500, {"at 5000", "at 3000", "at 1000", "new"}, 500},
      {"the receive time itself is kept", now, {"new", "at 5000", "at 3000", "at 1000"}, now},
      {"a time ahead of this clock becomes now",
       now + 3'600'000,
       {"new", "at 5000", "at 3000", "at 1000"},
       now},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryEngine fixture(history);
    ASSERT_EQ(fixture.now_ms(), now);
    merge_remote_history(fixture.engine(), peer, {item("new", c.ts)});
    const auto merged = fixture.history();
    EXPECT_EQ(texts(merged), c.order);
    ASSERT_NE(find_text(merged, "new"), nullptr);
    EXPECT_EQ(find_text(merged, "new")->ts, c.stored_ts);
  }
}

TEST(MergeRemoteHistory, ATextAlreadyHereCanOnlyGainAPin) {
  HistoryEntry rich = text_entry("r", "rich", 1000);
  rich.rich = "/media/r.rich.json";
  HistoryEntry code = text_entry("c", "482913", 500);
  code.sensitive = true;
  const std::vector<HistoryEntry> history = {text_entry("a", "alpha", 3000),
                                             text_entry("k", "kept pin", 2000, true), rich, code};
  // The expected history differs from the start in this one flag; whole entries are compared, so a
  // changed time, place or rich file would fail too.
  const auto pinned_at = [&](std::size_t index) {
    auto changed = history;
    changed[index].pinned = true;
    return changed;
  };
  struct Case {
    const char* name;
    HistItem item;
    std::vector<HistoryEntry> expected;
    bool changed;
  };
  // The items carry the time 9000, newer than the entries here, so a merge that took over the
  // item's time or moved the match to the front would show.
  const std::vector<Case> cases = {
      {"an unpinned item changes nothing", item("alpha", 9000), history, false},
      {"a pinned item pins the entry, which keeps its time and place", item("alpha", 9000, true),
       pinned_at(0), true},
      {"an unpinned item never unpins", item("kept pin", 9000), history, false},
      {"a pinned item for a pinned entry changes nothing", item("kept pin", 9000, true), history, false},
      {"a rich text is the same text", item("rich", 9000, true), pinned_at(2), true},
      {"a sensitive entry already here is pinned too", item("482913", 9000, true), pinned_at(3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryEngine fixture(history);
    merge_remote_history(fixture.engine(), peer, {c.item});
    EXPECT_EQ(fixture.history(), c.expected);
    // The fixture starts at revision 1; an item that changes nothing must not cause a save or a
    // snapshot.
    EXPECT_EQ(fixture.rev(), c.changed ? 2u : 1u);
    EXPECT_EQ(fixture.saver_wakes().size(), c.changed ? 1u : 0u);
    EXPECT_EQ(fixture.snapshot_wakes().size(), c.changed ? 1u : 0u);
  }
}

TEST(MergeRemoteHistory, OnlyTextEntriesAreCompared) {
  HistoryEntry image = text_entry("img", "pic", 1000);
  // The hash is still that of the text "pic", so a search by hash that ignored the kind would take
  // the image for the text and add nothing.
  image.kind = ClipKind::Image;
  image.text.reset();
  HistoryEngine fixture({image});
  merge_remote_history(fixture.engine(), peer, {item("pic", 2000)});
  EXPECT_EQ(fixture.history().size(), 2u);
  EXPECT_EQ(fixture.history().front().text, "pic");
}

TEST(MergeRemoteHistory, AMergedEntryBelongsToThePeerOrToTheDeviceWhereItWasCopied) {
  struct Case {
    const char* name;
    HistItem item;
    const char* source_name;
    const char* source_platform;
  };
  const std::vector<Case> cases = {
      {"no origin: the peer", item("안녕 hello", 1234, true), "Desk", "macos"},
      {"an origin is kept",
       HistItem{.text = "안녕 hello",
                .ts = 1234,
                .pinned = true,
                .originName = "Phone",
                .originPlatform = "android"},
       "Phone", "android"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryEngine fixture({});
    merge_remote_history(fixture.engine(), peer, {c.item});
    const auto merged = fixture.history();
    ASSERT_EQ(merged.size(), 1u);
    // The new entry gets a version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
    // a or b. Its value cannot be predicted, so it is copied into the expected entry.
    EXPECT_TRUE(std::regex_match(
        merged[0].id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    HistoryEntry expected;
    expected.id = merged[0].id;
    expected.kind = ClipKind::Text;
    expected.text = "안녕 hello";
    // Two Hangul syllables of 3 UTF-8 bytes, a space and 5 letters: 6 + 1 + 5.
    expected.size = 12;  // bytes, not characters
    expected.hash = clipboard::clip_content_hash(clipboard::TextClip{"안녕 hello"});
    expected.ts = 1234;
    expected.sourceId = "peer-1";
    expected.sourceName = c.source_name;
    expected.sourcePlatform = c.source_platform;
    expected.pinned = true;
    EXPECT_EQ(merged[0], expected);
  }
}

// The rule holds for additions: the pin on "Ab1!efgh" does not let it in, while a sensitive entry
// already here can still be pinned by a peer.
TEST(MergeRemoteHistory, SensitiveTextsAreNeverAdded) {
  HistoryEngine fixture({});
  merge_remote_history(fixture.engine(), peer,
                       {item("123 456", 4000), item("Your verification code is 4821", 3000),
                        item("hello", 2000), item("Ab1!efgh", 1000, true)});
  EXPECT_EQ(texts(fixture.history()), std::vector<std::string>{"hello"});
}

TEST(MergeRemoteHistory, ABatchSeesItsOwnEntriesAndWakesOnlyOnAChange) {
  {
    SCOPED_TRACE("empty batch");
    HistoryEngine fixture({text_entry("a", "alpha", 1000)});
    merge_remote_history(fixture.engine(), peer, {});
    EXPECT_EQ(fixture.rev(), 1u);
    EXPECT_TRUE(fixture.saver_wakes().empty());
    EXPECT_TRUE(fixture.snapshot_wakes().empty());
  }
  {
    SCOPED_TRACE("the same text twice, pinned the second time");
    HistoryEngine fixture({});
    // The second item finds the entry that the first one added, so it adds a pin and leaves the
    // time at 2000 instead of placing another entry at 1000.
    merge_remote_history(fixture.engine(), peer, {item("twice", 2000), item("twice", 1000, true)});
    const auto merged = fixture.history();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].ts, 2000);
    EXPECT_TRUE(merged[0].pinned);
    EXPECT_EQ(fixture.rev(), 2u);
    const std::vector<SeenAtWake> one_wake = {{2, {merged[0].id}}};
    EXPECT_EQ(fixture.saver_wakes(), one_wake);
    EXPECT_EQ(fixture.snapshot_wakes(), one_wake);
  }
}

TEST(MergeRemoteHistory, AnOldTextLeavesAtOnceWhenTheHistoryIsFull) {
  struct Case {
    const char* name;
    bool pinned;
    std::vector<std::string> texts;
    std::uint64_t rev;  // the merge, then the limit when it removed the entry
  };
  // In both cases "old" is placed last, at time 100. Unpinned, it is the third against a limit of
  // 2 and goes, taking the revision from 1 to 2 to 3; pinned, it does not count and the limit
  // changes nothing.
  const std::vector<Case> cases = {
      {"unpinned", false, {"u1", "u2"}, 3},
      {"pinned", true, {"u1", "u2", "old"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryEngine fixture({text_entry("1", "u1", 3000), text_entry("2", "u2", 2000)}, 2);
    merge_remote_history(fixture.engine(), peer, {item("old", 100, c.pinned)});
    EXPECT_EQ(texts(fixture.history()), c.texts);
    EXPECT_EQ(fixture.rev(), c.rev);
  }
}
