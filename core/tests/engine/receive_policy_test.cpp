/*
 * Checks the decisions made about a clip that arrives from a peer: whether its id is new, whether
 * it may replace the clipboard, how the engine records its own write, and how the clip turns into
 * a history entry and a notice. The first group shares a fixture with a prepared engine, whose
 * state and echo record the tests set directly. The last two tests call functions that need no
 * engine and compare whole values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "clipboard/content_hash.hpp"
#include "engine/capture/clipboard_write.hpp"
#include "engine/notices.hpp"
#include "engine/receiving/receive_policy.hpp"
#include "store/received_clips.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using vm::clipboard::TextClip;
using vm::engine::EchoState;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::history_entry_from_clip;
using vm::engine::Notice;
using vm::engine::received_notice;
using vm::store::ClipKind;
using vm::store::HistoryEntry;

class ReceivePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    // A fatal failure here keeps the test body from running, so the bodies can use the engine
    // without checking it.
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
  }

  EngineHarness harness;
  std::optional<Engine> engine;
};

TEST_F(ReceivePolicy, RemembersTheLast512ClipIds) {
  // Written without its namespace: the compiler finds the function through the type of the engine
  // argument.
  EXPECT_TRUE(remember_seen_id(*engine, "id-0"));
  EXPECT_FALSE(remember_seen_id(*engine, "id-0"));
  // Adds 511 more ids, which together with id-0 fills the 512 places exactly.
  for (int i = 1; i < 512; ++i) ASSERT_TRUE(remember_seen_id(*engine, "id-" + std::to_string(i)));
  // Asking about a known id does not renew its place: id-0 is still the oldest and the next new id
  // pushes it out.
  EXPECT_FALSE(remember_seen_id(*engine, "id-0"));  // 512 held: the first is still there

  EXPECT_TRUE(remember_seen_id(*engine, "id-512"));  // evicts id-0
  EXPECT_FALSE(remember_seen_id(*engine, "id-1"));
  EXPECT_TRUE(remember_seen_id(*engine, "id-0"));  // new again, and evicts id-1 in turn
  EXPECT_TRUE(remember_seen_id(*engine, "id-1"));
}

TEST_F(ReceivePolicy, KeepsTheLatestFileClipsOfEachPeerOnDisk) {
  using vm::engine::remember_received_file;
  const auto size = static_cast<int>(vm::engine::received_clips_size);
  // Runs one past the size, so the last insertion already pushes out id-0 and leaves id-1 as the
  // oldest.
  for (int i = 0; i <= size; ++i)
    ASSERT_TRUE(remember_received_file(*engine, "p", "id-" + std::to_string(i)));
  EXPECT_FALSE(remember_received_file(*engine, "p", "id-1"));
  EXPECT_TRUE(remember_received_file(*engine, "p", "id-0"));  // forgotten as the oldest; evicts id-1
  // The limit is shared by the peers while an id counts per peer, so the same id from q is new and
  // takes a place that p had.
  EXPECT_TRUE(remember_received_file(*engine, "q", "id-2"));  // another peer's id; evicts id-2 of p
  EXPECT_TRUE(remember_received_file(*engine, "p", "id-2"));
  // The list is saved in the background; reading the file before this could find an older state.
  ASSERT_TRUE(harness.runtime.settle());

  const auto saved = vm::store::load_received_clips(harness.data_dir());
  ASSERT_EQ(saved.load.read, vm::store::StateFileRead::Read);
  ASSERT_EQ(saved.clips.size(), vm::engine::received_clips_size);
  // After id-0 to id-2 were pushed out in turn, the last insertion removed id-3, so id-4 is now
  // the oldest.
  EXPECT_EQ(saved.clips.front().clipId, "id-4");
  EXPECT_EQ(saved.clips.back(), (vm::store::ReceivedClip{"p", "id-2", harness.clock.wall_ms()}));
}

TEST_F(ReceivePolicy, DecidesWhetherAReceivedClipReachesTheClipboard) {
  struct Case {
    const char* name;
    bool paused = false;
    std::optional<std::int64_t> pausedUntil = std::nullopt;
    bool autoReceive = true;
    bool syncImages = true;
    bool syncFiles = true;
    // Time of the last clipboard change, later than the default clip time below. A fresh clip is
    // applied all the same; the two times matter for backlog.
    std::int64_t lastChangeMs = 1000;
    ClipKind kind = ClipKind::Text;
    bool backlog = false;
    std::int64_t ts = 500;
    // Refusal is the default, so a case that does not name this field expects the clip to stay off
    // the clipboard.
    bool applied = false;
  };
  // A backlog clip must be strictly newer than the last change: against 1000, a time of 1001
  // passes while 1000 and 999 do not. Right after start the last change is 0, so 1 passes and -5
  // does not. Being newer does not lift the other conditions: a pause or a switched-off kind still
  // refuses it. The image and file switches act separately and do not touch texts.
  const Case cases[] = {
      {.name = "a fresh text older than the clipboard", .applied = true},
      {.name = "a text with images and files off", .syncImages = false, .syncFiles = false, .applied = true},
      {.name = "an image", .kind = ClipKind::Image, .applied = true},
      {.name = "an image with images off", .syncImages = false, .kind = ClipKind::Image},
      {.name = "an image with only files off", .syncFiles = false, .kind = ClipKind::Image, .applied = true},
      {.name = "a file", .kind = ClipKind::File, .applied = true},
      {.name = "a file with files off", .syncFiles = false, .kind = ClipKind::File},
      {.name = "paused until resumed", .paused = true},
      {.name = "paused for a time", .paused = true, .pausedUntil = 1'800'000'000'000},
      {.name = "receiving off", .autoReceive = false},
      {.name = "backlog at the clipboard's own time", .backlog = true, .ts = 1000},
      {.name = "backlog a millisecond newer", .backlog = true, .ts = 1001, .applied = true},
      {.name = "backlog older", .backlog = true, .ts = 999},
      {.name = "backlog right after start", .lastChangeMs = 0, .backlog = true, .ts = 1, .applied = true},
      {.name = "backlog before 1970 against a fresh start", .lastChangeMs = 0, .backlog = true, .ts = -5},
      {.name = "backlog of an image with images off",
       .syncImages = false,
       .kind = ClipKind::Image,
       .backlog = true,
       .ts = 2000},
      {.name = "backlog while paused", .paused = true, .backlog = true, .ts = 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one engine, so each round sets all of these fields again; one left out would
    // carry over from the case before.
    engine->with_state([&](EngineState& state) {
      state.paused = c.paused;
      state.pausedUntil = c.pausedUntil;
      state.config.settings.autoReceive = c.autoReceive;
      state.config.settings.syncImages = c.syncImages;
      state.config.settings.syncFiles = c.syncFiles;
    });
    // The last change belongs to the echo record, which is reached through its own accessor and
    // not through the engine state.
    engine->with_echo([&](EchoState& echo) { echo.lastChangeMs = c.lastChangeMs; });
    EXPECT_EQ(should_apply_received(*engine, c.ts, c.backlog, c.kind), c.applied);
  }
}

TEST_F(ReceivePolicy, RecordsTheEnginesOwnWriteAlsoWhenItFails) {
  const std::int64_t wall = harness.clock.wall_ms();
  ASSERT_TRUE(write_clipboard(*engine, TextClip{"first"}, "hash-first"));
  EXPECT_EQ(harness.clipboard->content(), vm::clipboard::CapturedClip(TextClip{"first"}));
  // A copy, so it keeps these values until it is read again after the second write.
  auto echo = engine->with_echo([](const EchoState& state) { return state; });
  // The recorded number is the clipboard's counter after the write, which is how the engine's own
  // change can be told from another program's.
  EXPECT_EQ(echo.ownWriteSeq, harness.clipboard->sequence_number());
  EXPECT_EQ(echo.lastHash, "hash-first");
  EXPECT_EQ(echo.lastChangeMs, wall);

  // Another program copies (the counter moves on), then the engine's next write fails.
  harness.clipboard->copy(TextClip{"theirs"});
  harness.clipboard->fail_next_write(vm::util::Error(vm::util::ErrorKind::Other, "clipboard busy"));
  // Moves the time on, so the second record's time differs from the first.
  ASSERT_TRUE(harness.clock.advance(std::chrono::seconds(3)));
  const auto written = write_clipboard(*engine, TextClip{"second"}, "hash-second");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().outer(), "clipboard busy");
  echo = engine->with_echo([](const EchoState& state) { return state; });
  // The other program's copy had moved the counter past the first record, so a match here shows
  // that the failed write took a new reading.
  EXPECT_EQ(echo.ownWriteSeq, harness.clipboard->sequence_number());
  EXPECT_EQ(echo.lastHash, "hash-second");
  // The wall clock follows the 3 s advance, hence 3000 ms more.
  EXPECT_EQ(echo.lastChangeMs, wall + 3000);
}

TEST(HistoryEntryFromClip, NamesTheEntryAfterTheClipAndItsOriginDevice) {
  vm::store::PairedPeer peer = velmoranth_test::paired_peer("peer-1", "Laptop");
  vm::protocol::ClipMeta clip;
  clip.id = "clip-1";
  clip.kind = ClipKind::File;
  // Set on purpose for a file clip: the expected entry has no text.
  clip.text = "ignored";
  clip.name = "report.pdf";
  clip.mime = "application/pdf";
  clip.size = 4096;
  clip.ts = 1234;
  clip.originName = "Phone";
  clip.originPlatform = "android";
  clip.sensitive = true;

  HistoryEntry expected;
  expected.id = "clip-1";
  expected.kind = ClipKind::File;
  expected.name = "report.pdf";
  expected.mime = "application/pdf";
  expected.size = 4096;
  // The entry's time is the one passed as an argument, not the clip's own 1234.
  expected.ts = 99'000;
  expected.sourceId = "peer-1";
  expected.sourceName = "Phone";
  expected.sourcePlatform = "android";
  EXPECT_EQ(history_entry_from_clip(clip, peer, 99'000), expected);

  // An empty origin falls back to the peer that delivered the clip, so the name becomes "Laptop"
  // and the platform the peer's "macos".
  clip.originName.clear();
  clip.originPlatform.clear();
  expected.sourceName = "Laptop";
  expected.sourcePlatform = "macos";
  EXPECT_EQ(history_entry_from_clip(clip, peer, 99'000), expected);
}

TEST(ReceivedNotice, LabelsTheClipWithoutRevealingASensitiveText) {
  // Each of these characters takes three bytes in UTF-8, so the text has 300 bytes and the
  // expected label 240. A cut at 80 bytes would keep 26 characters and split the next one.
  std::string korean_100;
  for (int i = 0; i < 100; ++i) korean_100 += "가";
  std::string korean_80;
  for (int i = 0; i < 80; ++i) korean_80 += "가";
  const auto entry = [](ClipKind kind, std::optional<std::string> text, std::optional<std::string> name,
                        bool sensitive) {
    HistoryEntry made;
    made.kind = kind;
    made.text = std::move(text);
    made.name = std::move(name);
    made.sensitive = sensitive;
    made.sourceName = "Phone";
    return made;
  };
  // An image gets a fixed label even when it has a name, while a file shows its name. Where the
  // text or the name is missing, the label is empty and the notice is still made.
  const struct {
    const char* name;
    HistoryEntry entry;
    std::string label;
  } cases[] = {
      {"a short text", entry(ClipKind::Text, "hello", std::nullopt, false), "hello"},
      {"a long text is cut by characters", entry(ClipKind::Text, korean_100, std::nullopt, false), korean_80},
      {"a sensitive text", entry(ClipKind::Text, "123456", std::nullopt, true), "••••••"},
      {"a text without text", entry(ClipKind::Text, std::nullopt, std::nullopt, false), ""},
      {"an image", entry(ClipKind::Image, std::nullopt, "photo.png", false), "이미지"},
      {"a file", entry(ClipKind::File, std::nullopt, "report.pdf", false), "report.pdf"},
      {"a file without a name", entry(ClipKind::File, std::nullopt, std::nullopt, false), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind is taken from the entry and the sender from its source name, so the label is what
    // differs between cases of one kind.
    EXPECT_EQ(received_notice(c.entry),
              (Notice{Notice::Received{.kind = c.entry.kind, .from = "Phone", .label = c.label}}));
  }
}

}  // namespace
