/*
 * Runs the send_clipboard and copy_item commands against a fake clipboard and an engine with no
 * task running, then reads the engine's history, outbox and echo state to see what each command
 * left behind. Because nothing drains the outbox, queued items can be counted after the answer.
 * Each test calls prepare first, since the helpers read the engine that it creates.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"
#include "protocol/rich_text.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {
namespace {

namespace clipboard = velmoranth_core::clipboard;
namespace engine_ns = velmoranth_core::engine;
using velmoranth_core::store::ClipKind;
using velmoranth_core::store::HistoryEntry;

// A UUID text, which side files are named by; one per case.
std::string entry_id(int n) { return "0b0e8c5e-7d0a-4bd4-9a3c-2f0d8f1e6a" + std::to_string(10 + n); }

class ClipboardCommands : public CommandsFixture {
 protected:
  void set_paused(bool paused) {
    engine->with_state([&](engine_ns::EngineState& state) { state.paused = paused; });
  }
  engine_ns::EchoState echo() const {
    return engine->with_echo([](const engine_ns::EchoState& state) { return state; });
  }
  // Sums over peers, so one item queued for two peers counts as 2.
  std::size_t queued_items() const {
    return engine->with_state([](const engine_ns::EngineState& state) {
      std::size_t count = 0;
      for (const auto& [peer, items] : state.outbox) count += items.size();
      return count;
    });
  }
};

// A peer is paired so that the empty outbox comes from the failure and not from having nobody to
// send to.
TEST_F(ClipboardCommands, SendClipboardOnAnEmptyClipboardFailsAndRecordsNothing) {
  prepare({paired_peer("laptop")});
  EXPECT_EQ(answer("send_clipboard"), failure("클립보드가 비어 있습니다"));
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(echo().lastHash);
  EXPECT_EQ(queued_items(), 0u);
}

// Pausing holds back only the queueing here: the entry is still made and the clip's hash is still
// recorded as the latest.
TEST_F(ClipboardCommands, SendClipboardWhilePausedMakesTheEntryAndMarksItAsOurOwnLatest) {
  prepare({paired_peer("laptop")});
  set_paused(true);
  harness.clipboard->copy(clipboard::TextClip{"copied by hand"});
  const std::string hash = clipboard::clip_content_hash(clipboard::TextClip{"copied by hand"});

  EXPECT_EQ(answer("send_clipboard"), success("null"));
  const auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().text, "copied by hand");
  EXPECT_EQ(queued_items(), 0u);
  const engine_ns::EchoState state = echo();
  EXPECT_EQ(state.lastHash, hash);
  // Equality holds only while the harness clock stands still between the command and this line.
  EXPECT_EQ(state.lastChangeMs, harness.clock.wall_ms());
  ASSERT_EQ(state.recent.size(), 1u);
  EXPECT_EQ(state.recent.front().key, engine_ns::EchoKey(hash));
}

// Files set lastHash but add nothing to recent, unlike the text clip above. One file for one peer
// makes one queued item.
TEST_F(ClipboardCommands, SendClipboardOfFilesGoesToOfflinePeersWithoutAnEchoKey) {
  prepare({paired_peer("laptop")});
  const auto file = make_file("report.txt", "numbers");
  harness.clipboard->copy(clipboard::FilesClip{{file}});

  EXPECT_EQ(answer("send_clipboard"), success("null"));
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history().front().kind, ClipKind::File);
  EXPECT_EQ(queued_items(), 1u);
  const engine_ns::EchoState state = echo();
  EXPECT_TRUE(state.lastHash);
  EXPECT_TRUE(state.recent.empty());
}

TEST_F(ClipboardCommands, CopyItemRebuildsTheClipFromWhatTheEntryNames) {
  prepare();
  const auto media_dir = (*engine)->mediaDir;
  // Made before the cases are built, because text_entry saves side files into it.
  std::filesystem::create_directories(media_dir);
  using rich = velmoranth_core::protocol::RichText;
  int next_id = 0;
  // A text entry of its own id, with a side file holding `forms` when there are any.
  auto text_entry = [&](std::optional<velmoranth_core::protocol::RichText> forms) {
    HistoryEntry entry;
    entry.id = entry_id(next_id++);
    entry.kind = ClipKind::Text;
    entry.text = "plain words";
    if (forms) entry.rich = velmoranth_core::protocol::save_rich_text(media_dir, entry.id, *forms).value();
    return entry;
  };
  const std::string png_bytes = "not really a png";
  const auto image_file = make_file("picture.png", png_bytes);

  struct Case {
    std::string label;
    HistoryEntry entry;
    std::optional<clipboard::CapturedClip> written;
    std::string failure;
  };
  std::vector<Case> cases;
  // The side file's text is empty, so "plain words" in the result can only come from the entry.
  cases.push_back({"html kept, entry text used", text_entry(rich{.text = "", .html = "<b>w</b>", .rtf = {}}),
                   clipboard::RichClip{.text = "plain words", .html = "<b>w</b>", .rtf = {}}, ""});
  // The path names a file that was never made; the copy falls back to plain text instead of
  // failing.
  HistoryEntry side_file_gone = text_entry(std::nullopt);
  side_file_gone.rich = (harness.folder.path() / "gone.rich.json").string();
  cases.push_back({"side file gone", side_file_gone, clipboard::TextClip{"plain words"}, ""});
  // White space alone counts as no HTML, and with no RTF either the result is a plain TextClip.
  cases.push_back({"blank html", text_entry(rich{.text = "", .html = " \n\t ", .rtf = {}}),
                   clipboard::TextClip{"plain words"}, ""});
  // 2 MiB is 2 * 1024 * 1024 = 2097152 bytes, so 2097153 is one too many and the HTML alone is
  // dropped. The next case sits exactly on the limit and keeps it.
  cases.push_back({"html over 2 MiB, rtf kept",
                   text_entry(rich{.text = "", .html = std::string(2'097'153, 'x'), .rtf = "{\\rtf1 w}"}),
                   clipboard::RichClip{.text = "plain words", .html = {}, .rtf = "{\\rtf1 w}"}, ""});
  cases.push_back(
      {"html of exactly 2 MiB", text_entry(rich{.text = "", .html = std::string(2'097'152, 'x'), .rtf = {}}),
       clipboard::RichClip{.text = "plain words", .html = std::string(2'097'152, 'x'), .rtf = {}}, ""});
  // The bytes are no real PNG and must come back unchanged, so a copy that decoded them would fail
  // here. The entry names no MIME type, yet the clip has to say image/png.
  HistoryEntry image;
  image.id = "image";
  image.kind = ClipKind::Image;
  image.path = image_file.string();
  cases.push_back(
      {"image without MIME", image,
       clipboard::ImageClip{velmoranth_core::media::EncodedImage{
           .mime = "image/png", .bytes = std::vector<std::uint8_t>(png_bytes.begin(), png_bytes.end())}},
       ""});
  HistoryEntry moved;
  moved.id = "moved";
  moved.kind = ClipKind::File;
  moved.path = (harness.folder.path() / "moved away.txt").string();
  cases.push_back({"moved file", moved, std::nullopt, "파일이 더 이상 없습니다"});

  for (const Case& one : cases) {
    // Each case replaces the whole history, so the id can match only its own entry.
    engine->with_state([&](engine_ns::EngineState& state) { state.history = {one.entry}; });
    // The fake keeps its writes across cases, so each case is judged by the difference.
    const std::size_t writes_before = harness.clipboard->writes().size();
    // The id goes into the JSON unescaped, so case ids must hold no quotes or backslashes.
    const auto reply = answer("copy_item", R"({"id":")" + one.entry.id + R"("})");
    const auto writes = harness.clipboard->writes();
    if (one.written) {
      EXPECT_EQ(reply, success("null")) << one.label;
      ASSERT_EQ(writes.size(), writes_before + 1) << one.label;
      EXPECT_TRUE(writes.back() == *one.written) << one.label;
      EXPECT_EQ(echo().lastHash, clipboard::clip_content_hash(*one.written)) << one.label;
    } else {
      EXPECT_EQ(reply, failure(one.failure)) << one.label;
      EXPECT_EQ(writes.size(), writes_before) << one.label;
    }
  }
}

}  // namespace
}  // namespace velmoranth_test
