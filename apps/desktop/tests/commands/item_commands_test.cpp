/*
 * Runs the send_item, delete_item and full_text commands against an engine seeded by prepare, and
 * checks both the reply and what the engine holds afterwards. A send is judged by the outbox,
 * which maps a peer to its waiting entry ids, so no real connection is needed. A deletion is
 * judged by the history, its revision counter and the files left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_saver.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {
namespace {

namespace engine_ns = velmoranth_core::engine;
using velmoranth_core::store::ClipKind;
using velmoranth_core::store::HistoryEntry;

// Text and hash are built from the id, so entries with different ids share neither. The source is
// the id of the device the entry came from.
HistoryEntry text_entry(std::string id, std::optional<std::string> source = std::nullopt) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.kind = ClipKind::Text;
  entry.text = "words of " + entry.id;
  entry.hash = "hash of " + entry.id;
  entry.sourceId = std::move(source);
  return entry;
}

class ItemCommands : public CommandsFixture {
 protected:
  // Copies the ids out inside with_state, so nothing points into the outbox after the call. A peer
  // without a queue gives the same empty list as one whose queue is empty.
  std::vector<std::string> queued(const std::string& peer) const {
    return engine->with_state([&](const engine_ns::EngineState& state) {
      std::vector<std::string> ids;
      const auto queue = state.outbox.find(peer);
      if (queue != state.outbox.end()) {
        for (const auto& item : queue->second) ids.push_back(item.entryId);
      }
      return ids;
    });
  }
};

TEST_F(ItemCommands, SendItemWhilePausedFailsAndQueuesNothing) {
  prepare({paired_peer("laptop")}, {text_entry("a")});
  engine->with_state([](engine_ns::EngineState& state) { state.paused = true; });
  // A pause gives the text for having no paired device, although laptop is paired.
  EXPECT_EQ(answer("send_item", R"({"id":"a"})"), failure("페어링된 기기가 없습니다"));
  EXPECT_TRUE(queued("laptop").empty());
}

// The device an entry came from has it already: it is neither counted nor sent to.
TEST_F(ItemCommands, SendItemQueuesForAnOfflinePeerAndLeavesTheEntrysOwnSourceOut) {
  prepare({paired_peer("laptop"), paired_peer("tower")},
          {text_entry("a", "laptop"), text_entry("b", "tower")});
  EXPECT_EQ(answer("send_item", R"({"id":"a"})"), success("null"));
  EXPECT_EQ(queued("laptop"), std::vector<std::string>{});
  EXPECT_EQ(queued("tower"), std::vector<std::string>{"a"});
}

TEST_F(ItemCommands, SendItemOfAnEntryFromTheOnlyPairedDeviceFails) {
  prepare({paired_peer("laptop")}, {text_entry("a", "laptop"), text_entry("b")});
  EXPECT_EQ(answer("send_item", R"({"id":"a"})"), failure("페어링된 기기가 없습니다"));
  EXPECT_TRUE(queued("laptop").empty());
  // The same peer does get b, which names no source, so the refusal above came from the source of
  // a and not from the peer.
  EXPECT_EQ(answer("send_item", R"({"id":"b"})"), success("null"));
  EXPECT_EQ(queued("laptop"), std::vector<std::string>{"b"});
}

TEST_F(ItemCommands, DeleteItemRemovesPinnedEntriesAndOnlyTheFilesTheEntryOwns) {
  HistoryEntry pinned = text_entry("pinned");
  pinned.pinned = true;
  HistoryEntry borrowed;
  borrowed.id = "borrowed";
  borrowed.kind = ClipKind::File;
  borrowed.path = make_file("user's file.txt").string();
  borrowed.thumb = make_file("borrowed.thumb.png").string();
  borrowed.rich = make_file("borrowed.rich.json").string();
  borrowed.owned = false;
  prepare({}, {pinned, borrowed, text_entry("kept")});
  // Read after prepare, so whatever seeding does to the counter drops out of the comparisons
  // below.
  const std::uint64_t rev = (*engine)->historyRev.load();

  // An unknown id is answered like a deletion, but must not count as a change.
  EXPECT_EQ(answer("delete_item", R"({"id":"unknown"})"), success("null"));
  EXPECT_EQ((*engine)->historyRev.load(), rev);

  EXPECT_EQ(answer("delete_item", R"({"id":"pinned"})"), success("null"));
  EXPECT_EQ(answer("delete_item", R"({"id":"borrowed"})"), success("null"));
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history().front().id, "kept");
  // One step for each entry really removed: pinned and borrowed make two, the unknown id none.
  EXPECT_EQ((*engine)->historyRev.load(), rev + 2);
  // The files are looked at only once the history has been flushed.
  ASSERT_TRUE(velmoranth_core::engine::flush_history(*engine));
  // With owned false the file at path stays, while the thumb and rich files go all the same.
  EXPECT_TRUE(std::filesystem::exists(*borrowed.path));
  EXPECT_FALSE(std::filesystem::exists(*borrowed.thumb));
  EXPECT_FALSE(std::filesystem::exists(*borrowed.rich));
}

TEST_F(ItemCommands, FullTextIsTheWholeTextOrNull) {
  HistoryEntry image;
  image.id = "image";
  image.kind = ClipKind::Image;
  HistoryEntry long_text = text_entry("long");
  // The length would show any shortening, and the quote and line break must come back escaped in
  // the JSON reply.
  long_text.text = std::string(100'000, 'z') + "\"\n";
  prepare({}, {image, long_text});
  EXPECT_EQ(answer("full_text", R"({"id":"image"})"), success("null"));
  EXPECT_EQ(answer("full_text", R"({"id":"long"})"), success("\"" + std::string(100'000, 'z') + "\\\"\\n\""));
}

}  // namespace
}  // namespace velmoranth_test
