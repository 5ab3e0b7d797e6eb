#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"
#include "protocol/rich_text.hpp"

namespace velmoranth_test {
namespace {

namespace clipboard = velmoranth_core::clipboard;
namespace engine_ns = velmoranth_core::engine;
using velmoranth_core::store::ClipKind;
using velmoranth_core::store::HistoryEntry;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;

class QuickPasteCommands : public CommandsFixture {
 protected:
  // The function captures this and reads the counters at the time of the call, so a test can
  // change keystroke_failure between two commands. A refused keystroke is counted too, since the
  // count goes up before the failure is returned.
  QuickPasteCommands() {
    context.paste_keystroke = [this]() -> velmoranth_core::util::Status {
      ++keystrokes;
      // The keys go out after the window was asked to hide.
      hides_at_keystroke = hides;
      if (keystroke_failure) return Error(ErrorKind::Other, *keystroke_failure);
      return {};
    };
  }

  // A text entry "plain words" that came with formatting, an image entry and a text entry with an empty text.
  void prepare_entries() {
    // Has to come first: the media folder is read from the engine that this starts.
    prepare();
    const auto media_dir = (*engine)->mediaDir;
    std::filesystem::create_directories(media_dir);
    rich.id = "0b0e8c5e-7d0a-4bd4-9a3c-2f0d8f1e6a11";
    rich.kind = ClipKind::Text;
    rich.text = "plain words";
    // The saved formatting leaves its text empty, as the words are already in the entry itself.
    rich.rich = velmoranth_core::protocol::save_rich_text(
                    media_dir, rich.id, {.text = "", .html = "<b>plain</b> words", .rtf = {}})
                    .value();
    image.id = "image";
    image.kind = ClipKind::Image;
    image.mime = "image/png";
    image.path = make_file("picture.png", png_bytes).string();
    empty.id = "empty";
    empty.kind = ClipKind::Text;
    empty.text = "";
    // Set here and not passed to prepare, because the rich entry needs the media folder of an
    // engine that is already running.
    engine->with_state([&](engine_ns::EngineState& state) { state.history = {rich, image, empty}; });
  }

  // The content hash the engine remembers for the clipboard, kept in the echo state and not in the
  // engine state; empty while there is none.
  std::optional<std::string> last_hash() const {
    return engine->with_echo([](const engine_ns::EchoState& state) { return state.lastHash; });
  }

  const std::string png_bytes = "image bytes";
  HistoryEntry rich;
  HistoryEntry image;
  HistoryEntry empty;
  int keystrokes = 0;
  // Stays at -1 without a keystroke, which tells that apart from 0, a keystroke sent before any
  // hide.
  int hides_at_keystroke = -1;
  std::optional<std::string> keystroke_failure;
};

TEST_F(QuickPasteCommands, QuickPasteCopiesHidesAndPastesAsAsked) {
  prepare_entries();
  const clipboard::CapturedClip formatted =
      clipboard::RichClip{.text = "plain words", .html = "<b>plain</b> words", .rtf = {}};
  const clipboard::CapturedClip plain = clipboard::TextClip{"plain words"};
  const clipboard::CapturedClip picture = clipboard::ImageClip{velmoranth_core::media::EncodedImage{
      .mime = "image/png", .bytes = std::vector<std::uint8_t>(png_bytes.begin(), png_bytes.end())}};
  // One row for each way to ask: written is what the clipboard must hold afterwards, reply tells
  // the page whether a paste was sent, and keystrokes is 0 or 1 to match it.
  const struct {
    const char* label;
    std::string args;
    clipboard::CapturedClip written;
    const char* reply;
    int keystrokes;
  } cases[] = {
      {"plain absent", R"({"id":")" + rich.id + R"(","paste":false})", formatted, "false", 0},
      {"plain null", R"({"id":")" + rich.id + R"(","paste":false,"plain":null})", formatted, "false", 0},
      {"plain false, pasted", R"({"id":")" + rich.id + R"(","paste":true,"plain":false})", formatted, "true", 1},
      {"plain true", R"({"id":")" + rich.id + R"(","paste":true,"plain":true})", plain, "true", 1},
      {"plain true on an image copies it in full", R"({"id":"image","paste":true,"plain":true})", picture,
       "true", 1},
      {"plain true on an empty text", R"({"id":"empty","paste":false,"plain":true})",
       clipboard::TextClip{""}, "false", 0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    // All rows share one fixture, so the counters start anew for each. The list of clipboard
    // writes goes on growing, which is why only its last item is compared.
    hides = keystrokes = 0;
    hides_at_keystroke = -1;
    EXPECT_EQ(answer("quick_paste", one.args), success(one.reply));
    const auto writes = harness.clipboard->writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_TRUE(writes.back() == one.written);
    // The hash must belong to the clip really written, also where plain dropped the formatting.
    EXPECT_EQ(last_hash(), clipboard::clip_content_hash(one.written));
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(keystrokes, one.keystrokes);
    if (one.keystrokes > 0) {
      // The hide was already counted when the keys went out; sent earlier, they would find the
      // quick window still up.
      EXPECT_EQ(hides_at_keystroke, 1);
    }
  }
  // Six copies later there are still three entries: copying out of the history adds none.
  EXPECT_EQ(history().size(), 3u);
}

TEST_F(QuickPasteCommands, QuickPasteFailuresSayWhyAndLeaveTheWindowAsItMust) {
  prepare_entries();
  // An empty text stands for an argument error, where only "invalid args" is looked for; otherwise
  // the reply must match in full.
  const struct {
    const char* label;
    std::string args;
    std::optional<std::string> keystroke_failure;
    std::string text;
    int hides;
  } cases[] = {
      {"unknown id: window stays shown", R"({"id":"nothing","paste":true,"plain":true})", {}, "항목 없음", 0},
      {"keystroke fails after the hide", R"({"id":"image","paste":true})", "V key refused", "V key refused", 1},
      {"plain of the wrong type", R"({"id":"image","paste":true,"plain":"yes"})", {}, "", 0},
      {"paste missing", R"({"id":"image"})", {}, "", 0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    hides = keystrokes = 0;
    keystroke_failure = one.keystroke_failure;
    const auto reply = answer("quick_paste", one.args);
    ASSERT_FALSE(reply.success);
    if (one.text.empty()) {
      EXPECT_NE(reply.body.find("invalid args"), std::string::npos) << reply.body;
    } else {
      EXPECT_EQ(reply, failure(one.text));
    }
    // An unknown id and bad arguments fail before the hide and give 0. The refused keystroke comes
    // after it, so the window is already gone and the count is 1.
    EXPECT_EQ(hides, one.hides);
  }
}

TEST_F(QuickPasteCommands, CopyHistoryPlainWritesTheTextAloneAsTheProgramsOwnWrite) {
  prepare_entries();
  // A copy taken before the command, to show below that copying does not renew the entry's time.
  const HistoryEntry before = history().front();

  EXPECT_EQ(answer("copy_history_plain", R"({"id":")" + rich.id + R"("})"), success("null"));
  ASSERT_EQ(harness.clipboard->writes().size(), 1u);
  EXPECT_TRUE(harness.clipboard->writes().back() == clipboard::CapturedClip(clipboard::TextClip{"plain words"}));
  // The same key as the formatted copy's, so the watcher takes the write for its own.
  EXPECT_EQ(last_hash(), clipboard::clip_content_hash(clipboard::RichClip{.text = "plain words", .html = "<b>x</b>", .rtf = {}}));
  ASSERT_EQ(history().size(), 3u);
  EXPECT_EQ(history().front().ts, before.ts);
  EXPECT_EQ(hides, 0);
}

TEST_F(QuickPasteCommands, CopyHistoryPlainRefusalsLeaveTheClipboardAlone) {
  prepare_entries();
  // Stands for a copy made by another program: it becomes the content but is not listed among the
  // writes, which are still empty at the end.
  harness.clipboard->copy(clipboard::TextClip{"left alone"});
  EXPECT_EQ(answer("copy_history_plain", R"({"id":"image"})"), failure("텍스트가 아닙니다"));
  EXPECT_EQ(answer("copy_history_plain", R"({"id":"nothing"})"), failure("항목 없음"));
  harness.clipboard->fail_next_write(Error(ErrorKind::Other, "clipboard busy").context("cannot write"));
  // Only the outer context reaches the page; the inner "clipboard busy" does not.
  EXPECT_EQ(answer("copy_history_plain", R"({"id":")" + rich.id + R"("})"), failure("cannot write"));
  EXPECT_TRUE(harness.clipboard->writes().empty());
  // After two refusals and one failed write the earlier content is still there.
  EXPECT_TRUE(harness.clipboard->content() == clipboard::CapturedClip(clipboard::TextClip{"left alone"}));
}

}  // namespace
}  // namespace velmoranth_test
