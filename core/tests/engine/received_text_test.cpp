/*
 * Sends text clips through receive_text and compares the outcome with a table of expected results.
 * A row runs on a harness and engine of its own: its setup changes the engine, its arrivals are
 * delivered in order, and the runtime settles before anything is read. The loop then compares the
 * clipboard writes, the history, the notice labels and the log. A row's own check comes last,
 * since it may move the clock and so change the engine's state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "engine/receiving/received_text.hpp"
#include "protocol/uuid_text.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::clipboard::CapturedClip;
using vm::clipboard::RichClip;
using vm::clipboard::TextClip;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::protocol::ClipMeta;
using vm::store::HistoryEntry;

// Besides being the time of the clips, this is the reference for the backlog rows, which set the
// clipboard's last change to exactly this value or to one millisecond less.
constexpr std::int64_t kClipTs = 1'600'000'000'000;
// The label that stands in for a sensitive text in a notice. It has six bullets whatever the
// text's length: "plain words" has eleven characters and gets the same label as "123456".
constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022\u2022\u2022";

// The number has to be a single digit, as it ends the id. Rows with two arrivals pass 1 and 2, so
// a repeat is recognised by its text and not by its id.
ClipMeta text_clip(std::optional<std::string> text, int number = 1) {
  ClipMeta clip;
  clip.id = "00000000-0000-4000-8000-00000000000" + std::to_string(number);
  clip.kind = vm::store::ClipKind::Text;
  clip.text = std::move(text);
  clip.ts = kClipTs;
  return clip;
}

// Works on its own copy of the clip and returns it, so a table row can adjust one field in place.
ClipMeta with(ClipMeta clip, const std::function<void(ClipMeta&)>& change) {
  change(clip);
  return clip;
}

// Hashes the text as a plain clip, which is the value expected in the history for rich clips too.
std::string text_hash(const std::string& text) { return vm::clipboard::clip_content_hash(TextClip{text}); }

const vm::store::PairedPeer laptop = paired_peer("peer-a", "Laptop");
const vm::store::PairedPeer phone = paired_peer("peer-b", "Phone");

struct Arrival {
  ClipMeta clip;
  vm::store::PairedPeer from = laptop;
};

using Setup = std::function<void(EngineHarness&, const Engine&)>;
using Check = std::function<void(EngineHarness&, const Engine&, const std::vector<HistoryEntry>&)>;

// An empty list of writes or labels is an expectation too: nothing may reach the clipboard, or no
// notice may be raised.
struct Case {
  const char* what;
  std::vector<Arrival> arrivals;
  std::vector<CapturedClip> writes;
  std::vector<std::string> history;  // texts, newest first
  std::vector<std::string> labels;   // of the notices
  Setup setup = {};
  Check check = {};
};

void set_settings(const Engine& engine, const std::function<void(vm::store::Settings&)>& change) {
  engine.with_state([&](EngineState& state) { change(state.config.settings); });
}

HistoryEntry stored_text(std::string id, std::string text) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.kind = vm::store::ClipKind::Text;
  // The hash has to be taken before the next line moves the text away.
  entry.hash = text_hash(text);
  entry.text = std::move(text);
  return entry;
}

TEST(ReceivedText, GoesToTheClipboardHistoryAndNoticesAsTheRulesSay) {
  // The limit itself is still allowed: html of exactly this many bytes is kept, and one byte more
  // drops the html while the text goes on as plain text.
  const std::string two_mib(vm::engine::max_rich_part_bytes, 'h');
  // Html or rtf kept for a history entry lives in a separate file, and rich holds its path. It
  // must be unset when the clip ended up plain or is sensitive.
  const auto no_side_file = [](EngineHarness&, const Engine&, const std::vector<HistoryEntry>& history) {
    EXPECT_FALSE(history.front().rich);
  };
  const Case cases[] = {
      {"a clip without text", {{text_clip(std::nullopt)}}, {TextClip{""}}, {""}, {""}},
      {"html of white space only, and no rtf: plain text",
       {{with(text_clip("t"), [](auto& clip) { clip.html = " \r\n\t "; })}},
       {TextClip{"t"}},
       {"t"},
       {"t"},
       {},
       no_side_file},
      {"html of exactly 2 MiB is kept",
       {{with(text_clip("t"), [&](auto& clip) { clip.html = two_mib; })}},
       {RichClip{"t", two_mib, std::nullopt}},
       {"t"},
       {"t"},
       {},
       [](EngineHarness&, const Engine&, const std::vector<HistoryEntry>& history) {
         ASSERT_TRUE(history.front().rich);
         // The path alone is not enough; the file has to be on disk by the time the runtime has
         // settled.
         EXPECT_TRUE(std::filesystem::exists(*history.front().rich));
       }},
      {"html of 2 MiB and a byte is dropped",
       {{with(text_clip("t"), [&](auto& clip) { clip.html = two_mib + "h"; })}},
       {TextClip{"t"}},
       {"t"},
       {"t"},
       {},
       no_side_file},
      {"the same text from two peers",
       {{text_clip("same", 1), laptop}, {text_clip("same", 2), phone}},
       {TextClip{"same"}},
       {"same"},
       {"same"}},
      {"a plain and a rich copy of the same text",
       {{text_clip("same", 1)}, {with(text_clip("same", 2), [](auto& clip) { clip.rtf = "{\\rtf1 same}"; })}},
       {TextClip{"same"}},
       {"same"},
       {"same"}},
      {"automatic receiving off",
       {{text_clip("quiet")}},
       {},
       {"quiet"},
       {"quiet"},
       [](EngineHarness&, const Engine& engine) {
         // This setting holds back only the clipboard write. The entry and the notice still come.
         set_settings(engine, [](auto& s) { s.autoReceive = false; });
       }},
      {"a backlog text the history holds already",
       {{with(text_clip("old"), [](auto& clip) { clip.backlog = true; })}},
       {},
       {"old"},
       {},
       [](EngineHarness&, const Engine& engine) {
         // The seeded entry has another id but the same text and hash. The arriving clip adds no
         // second entry, writes nothing and raises no notice.
         engine.with_state([](EngineState& state) { state.history = {stored_text("kept-id", "old")}; });
       }},
      {"a backlog text not newer than the clipboard's content",
       {{with(text_clip("late"), [](auto& clip) { clip.backlog = true; })}},
       {},
       {"late"},
       {"late"},
       [](EngineHarness&, const Engine& engine) {
         // Equal times do not count as newer, so the clipboard keeps its content, while the
         // history and the notice treat the clip as usual.
         engine.with_echo([](vm::engine::EchoState& echo) { echo.lastChangeMs = kClipTs; });
       }},
      {"a backlog text newer than the clipboard's content",
       {{with(text_clip("newer"), [](auto& clip) { clip.backlog = true; })}},
       {TextClip{"newer"}},
       {"newer"},
       {"newer"},
       [](EngineHarness&, const Engine& engine) {
         // One millisecond older is enough for the backlog clip to replace the clipboard's
         // content.
         engine.with_echo([](vm::engine::EchoState& echo) { echo.lastChangeMs = kClipTs - 1; });
       },
       [](EngineHarness&, const Engine& engine, const std::vector<HistoryEntry>&) {
         EXPECT_EQ(engine.with_echo([](const vm::engine::EchoState& echo) { return echo.lastChangeMs; }),
                   kClipTs)
             << "the clip's time, not the time of the write";
       }},
      {"marked sensitive by the sender, expiry off",
       {{with(text_clip("plain words"), [](auto& clip) { clip.sensitive = true; })}},
       {TextClip{"plain words"}},
       {"plain words"},
       {std::string(kBullets)},
       [](EngineHarness&, const Engine& engine) {
         // The sender's mark still hides the text in the notice and flags the entry. Only the
         // removal after a time is turned off.
         set_settings(engine, [](auto& s) { s.expireSensitive = false; });
       },
       [](EngineHarness& harness, const Engine& engine, const std::vector<HistoryEntry>& history) {
         EXPECT_TRUE(history.front().sensitive);
         // One second past the 60 at which the next row's entry is removed, so a timer started by
         // mistake would have fired by now.
         ASSERT_TRUE(harness.clock.advance(61s));
         EXPECT_EQ(engine.with_state([](const EngineState& state) { return state.history.size(); }), 1u)
             << "no expiry timer";
       }},
      {"a one-time code, with expiry on",
       {{text_clip("123456")}},
       {TextClip{"123456"}},
       {"123456"},
       {std::string(kBullets)},
       {},
       [](EngineHarness& harness, const Engine& engine, const std::vector<HistoryEntry>&) {
         // The sender did not mark this clip; the engine recognises the digits as sensitive by
         // itself. The history compared earlier still held the entry, which is gone once the clock
         // has moved 60 seconds.
         ASSERT_TRUE(harness.clock.advance(60s));
         EXPECT_EQ(engine.with_state([](const EngineState& state) { return state.history.size(); }), 0u);
       }},
      {"a sensitive rich clip: rich on the clipboard, no side file",
       {{with(text_clip("secret"),
              [](auto& clip) {
                clip.sensitive = true;
                // The html goes to the clipboard with the text, but for a sensitive clip it is not
                // also written to disk.
                clip.html = "<b>secret</b>";
              })}},
       {RichClip{"secret", "<b>secret</b>", std::nullopt}},
       {"secret"},
       {std::string(kBullets)},
       {},
       no_side_file},
      {"an id the history holds already",
       {{text_clip("fresh")}},
       {TextClip{"fresh"}},
       {"fresh", "earlier"},
       {"fresh"},
       [](EngineHarness&, const Engine& engine) {
         // Both calls of text_clip use number 1, so the seeded entry has the same id as the clip
         // about to arrive, with a different text.
         engine.with_state(
             [](EngineState& state) { state.history = {stored_text(text_clip("").id, "earlier")}; });
       },
       [](EngineHarness&, const Engine&, const std::vector<HistoryEntry>& history) {
         // The newcomer at the front gives way and gets a new UUID, while the older entry keeps
         // its id.
         EXPECT_NE(history[0].id, history[1].id);
         EXPECT_TRUE(vm::protocol::is_uuid_text(history[0].id));
         EXPECT_EQ(history[1].id, text_clip("").id);
       }},
      {"a clipboard that refuses the write",
       {{text_clip("anyway")}},
       {},
       {"anyway"},
       {"anyway"},
       [](EngineHarness& harness, const Engine&) {
         // A refused write costs only the clipboard its content: the entry and the notice come all
         // the same, and the failure shows up as one log line.
         harness.clipboard->fail_next_write(vm::util::Error(vm::util::ErrorKind::Other, "busy"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineHarness harness;
    auto engine = harness.prepare();
    ASSERT_TRUE(engine) << engine.error().full();
    // Runs after prepare, because it needs the engine, and before the log capture starts, so that
    // nothing logged during setup is counted.
    if (c.setup) c.setup(harness, *engine);
    velmoranth_test::LogCapture log;
    for (const Arrival& arrival : c.arrivals) vm::engine::receive_text(*engine, arrival.clip, arrival.from);
    // Work that the arrivals put on the runtime has to finish first, or the lists below could be
    // read too early.
    ASSERT_TRUE(harness.runtime.settle());

    const auto written = harness.clipboard->writes();
    EXPECT_EQ(written, c.writes);
    const auto history = engine->with_state([](const EngineState& state) { return state.history; });
    std::vector<std::string> texts;
    // The placeholder keeps an entry without text apart from one whose text is empty.
    for (const auto& entry : history) texts.push_back(entry.text.value_or("<none>"));
    EXPECT_EQ(texts, c.history);
    std::vector<std::string> labels;
    // std::get throws for another kind of notice, so an unexpected one fails the test instead of
    // being skipped.
    for (const auto& notice : harness.events->notices())
      labels.push_back(std::get<vm::engine::Notice::Received>(notice.notice).label);
    EXPECT_EQ(labels, c.labels);
    // Rows without a notice are left out, as their entry may be one that the setup seeded. When
    // two peers send the same text, the single notice names the first, Laptop, since the copy from
    // Phone is dropped.
    if (!c.labels.empty()) {
      const auto notices = harness.events->notices();
      const auto& received = std::get<vm::engine::Notice::Received>(notices.front().notice);
      EXPECT_EQ(received.from, c.arrivals.front().from.name);
      // This holds for rich clips as well, so a plain and a rich copy of one text share a hash.
      EXPECT_EQ(history.front().hash, text_hash(*history.front().text));
      EXPECT_EQ(history.front().size, history.front().text->size());
    }
    // Found by the row's name, so renaming that row means changing this text too.
    const bool write_failed = std::string(c.what) == "a clipboard that refuses the write";
    EXPECT_EQ(log.messages("velmoranth_core::engine"),
              write_failed ? std::vector<std::string>{"clipboard write: busy"} : std::vector<std::string>{});
    if (c.check) c.check(harness, *engine, history);
  }
}

}  // namespace
