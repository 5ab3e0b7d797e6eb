/*
 * Checks that a sensitive code disappears one minute after it was copied, both from the history
 * and from the clipboard. Each timer carries an entry id and a list of content hashes: the id
 * decides which history entry goes, the hashes decide whether the clipboard is emptied, and the
 * two outcomes are independent. The first tests start timers by hand on a prepared engine and move
 * the harness clock. The ExpiryAtStart tests write files first and start the engine on them, so
 * that the remaining times have to be worked out from the stored timestamps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "engine/engine_start.hpp"
#include "engine/history/history_saver.hpp"
#include "engine/capture/sensitive_expiry.hpp"
#include "store/history.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using vm::clipboard::CapturedClip;
using vm::clipboard::TextClip;
using vm::engine::EchoState;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::store::HistoryEntry;

// Hashes the text as a text clip, the same form in which it is put on the clipboard, so that
// entry, timer and clipboard content can match.
std::string text_hash_of(const std::string& text) { return vm::clipboard::clip_content_hash(TextClip{text}); }

// A sensitive entry whose hash is that of its own text, as the comparison with the clipboard
// needs.
HistoryEntry code_entry(std::string id, const std::string& code, std::int64_t ts, bool pinned = false) {
  HistoryEntry entry;
  entry.id = std::move(id);
  entry.text = code;
  entry.hash = text_hash_of(code);
  entry.ts = ts;
  entry.sensitive = true;
  entry.pinned = pinned;
  return entry;
}

std::vector<std::string> ids(const Engine& engine) {
  return engine.with_state([](const EngineState& state) {
    std::vector<std::string> found;
    for (const auto& entry : state.history) found.push_back(entry.id);
    return found;
  });
}

// Changes the flag in memory without raising the history revision. An unknown id changes nothing.
void set_pinned(const Engine& engine, const std::string& id, bool pinned) {
  engine.with_state([&](EngineState& state) {
    for (auto& entry : state.history) {
      if (entry.id == id) entry.pinned = pinned;
    }
  });
}

// What the clipboard holds after expiry: a text clip without text, not the absence of a clip.
const CapturedClip emptied = TextClip{};

TEST(SensitiveExpiry, AtTheEndOfItsLifetimeTheCodeLeavesUnlessPinnedAndTheClipboardIsEmptiedIfItHoldsIt) {
  struct Case {
    const char* name;
    std::function<void(EngineHarness&, const Engine&)> meanwhile;  // 30 s after the copy
    std::vector<std::string> kept;
    // Whether the timer itself raises the history revision, which it does only when it removes an
    // entry.
    bool revision_moved;
    CapturedClip clipboard_after;
  };
  const Case cases[] = {
      {"left alone", [](EngineHarness&, const Engine&) {}, {"other"}, true, emptied},
      {"pinned in time",
       [](EngineHarness&, const Engine& engine) { set_pinned(engine, "code", true); },
       {"code", "other"},
       false,
       TextClip{"493817"}},
      {"pinned and unpinned again",
       [](EngineHarness&, const Engine& engine) {
         // The pin counts only at the moment the timer ends, so a pin taken back in time does not
         // save the entry.
         set_pinned(engine, "code", true);
         set_pinned(engine, "code", false);
       },
       {"other"},
       true,
       emptied},
      {"deleted by the user",
       [](EngineHarness&, const Engine& engine) {
         // The timer then finds no entry to remove and leaves the revision alone, but the code is
         // still on the clipboard and has to go from there.
         engine.with_state([](EngineState& state) {
           std::erase_if(state.history, [](auto& e) { return e.id == "code"; });
         });
       },
       {"other"},
       false,
       emptied},
      {"something else copied since",
       [](EngineHarness& harness, const Engine&) { harness.clipboard->copy(TextClip{"shopping list"}); },
       {"other"},
       true,
       TextClip{"shopping list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    const Engine& engine = *prepared;
    HistoryEntry other;
    other.id = "other";
    other.text = "not a code";
    engine.with_state([&](EngineState& state) {
      state.history = {code_entry("code", "493817", harness.clock.wall_ms()), other};
    });
    harness.clipboard->copy(TextClip{"493817"});

    // Called without its namespace, since the Engine argument lets the compiler find it.
    spawn_sensitive_expiry(engine, "code", {text_hash_of("493817")});
    ASSERT_TRUE(harness.clock.advance(30s));
    c.meanwhile(harness, engine);
    // Read after the case's own step, so that the comparison below shows only what the timer did.
    const std::uint64_t rev = engine->historyRev.load();
    // 30 s and 29.999 s leave one millisecond of the 60 s lifetime.
    ASSERT_TRUE(harness.clock.advance(29'999ms));
    EXPECT_EQ(harness.clock.sleepers(), 1u);  // still waiting
    ASSERT_TRUE(harness.clock.advance(1ms));

    EXPECT_EQ(ids(engine), c.kept);
    EXPECT_EQ(engine->historyRev.load(), c.revision_moved ? rev + 1 : rev);
    EXPECT_EQ(harness.clipboard->content(), c.clipboard_after);
    // This holds for the pinned entry too: the timer ends once and does not wait again for a later
    // unpin.
    EXPECT_EQ(harness.clock.sleepers(), 0u);
    if (c.clipboard_after == emptied) {
      // Written as the engine's own, so that the watcher does not take the empty text for a copy.
      const auto echo = engine.with_echo([](const EchoState& state) { return state; });
      EXPECT_EQ(echo.ownWriteSeq, harness.clipboard->sequence_number());
      EXPECT_EQ(echo.lastHash, text_hash_of(""));
    }
  }
}

TEST(SensitiveExpiry, ARecopiedCodeOutlivesTheFirstTimerWhichStillEmptiesTheClipboard) {
  EngineHarness harness;
  auto prepared = harness.prepare();
  ASSERT_TRUE(prepared) << prepared.error().full();
  const Engine& engine = *prepared;
  const std::string code_hash = text_hash_of("771204");
  engine.with_state(
      [&](EngineState& state) { state.history = {code_entry("first", "771204", harness.clock.wall_ms())}; });
  harness.clipboard->copy(TextClip{"771204"});
  spawn_sensitive_expiry(engine, "first", {code_hash});

  // 30 s later the same code is copied again: the new entry takes the old one's place.
  ASSERT_TRUE(harness.clock.advance(30s));
  engine.with_state(
      [&](EngineState& state) { state.history = {code_entry("second", "771204", harness.clock.wall_ms())}; });
  harness.clipboard->copy(TextClip{"771204"});
  spawn_sensitive_expiry(engine, "second", {code_hash});

  // At 60 s the first timer looks for "first", which is gone, and so removes nothing. The hash it
  // carries still matches the clipboard, which is emptied although the second copy is only 30 s
  // old.
  ASSERT_TRUE(harness.clock.advance(30s));
  EXPECT_EQ(ids(engine), std::vector<std::string>{"second"});
  EXPECT_EQ(harness.clipboard->content(), emptied);

  // At 90 s the second copy has had its own full minute.
  ASSERT_TRUE(harness.clock.advance(30s));
  EXPECT_TRUE(ids(engine).empty());
}

TEST(SensitiveExpiry, AClipboardThatCannotBeReadIsLeftAlone) {
  EngineHarness harness;
  auto prepared = harness.prepare();
  ASSERT_TRUE(prepared) << prepared.error().full();
  harness.clipboard->copy(TextClip{"493817"});
  // Only one read fails, so the two identical calls below differ in nothing but that.
  harness.clipboard->fail_next_read(vm::util::Error(vm::util::ErrorKind::Other, "clipboard busy"));
  clear_expired_clipboard(*prepared, {text_hash_of("493817")});
  // With the content unknown, nothing is written, as it might be something other than the code.
  // The copy made by the test is not counted among the writes.
  EXPECT_TRUE(harness.clipboard->writes().empty());
  clear_expired_clipboard(*prepared, {text_hash_of("493817")});
  EXPECT_EQ(harness.clipboard->writes(), std::vector<CapturedClip>{emptied});
}

// A restart: the history file still holds codes whose timers died with the previous run.
class ExpiryAtStart : public ::testing::Test {
 protected:
  // In milliseconds, and also the lifetime of a code.
  static constexpr std::int64_t minute = 60'000;

  // Has to run before harness.start(), which reads these files. It returns void because
  // ASSERT_TRUE needs that, and a failure there leaves only this method, not the test.
  void write_state(bool expire_sensitive) {
    const std::int64_t now = harness.clock.wall_ms();
    vm::store::Config stored;
    stored.deviceId = "this-device";
    stored.settings.expireSensitive = expire_sensitive;
    harness.write_config(stored);
    HistoryEntry plain;
    plain.id = "plain";
    plain.text = "an old note";
    plain.ts = now - 10 * minute;
    // Exactly one lifetime old, which already counts as expired.
    HistoryEntry expired = code_entry("expired", "111111", now - minute);
    expired.thumb = (harness.folder.path() / "expired.thumb.png").string();
    // Only the existence of the file matters, not its content. The temporary stream closes it at
    // the end of the statement.
    std::ofstream(*expired.thumb) << "{}";
    // At the start "fresh" has 40 s left and "pinned-fresh" 50 s, while "pinned-old" is past its
    // time but held by its pin. "plain" is older than all but has no lifetime, as it is not
    // sensitive.
    const std::vector<HistoryEntry> history = {
        code_entry("ahead", "555555", now + 10 * minute),  // stamped by a clock running ahead
        code_entry("fresh", "222222", now - 20'000),
        expired,
        code_entry("pinned-old", "333333", now - 5 * minute, true),
        code_entry("pinned-fresh", "444444", now - 10'000, true),
        plain,
    };
    ASSERT_TRUE(vm::store::write_history_file(harness.data_dir(), history));
    // The clipboard still holds the expired code, so the start has to empty it as well.
    harness.clipboard->copy(TextClip{"111111"});
  }

  EngineHarness harness;
};

TEST_F(ExpiryAtStart, RemovesExpiredCodesAndGivesTheOthersTheTimeTheyHaveLeft) {
  write_state(true);
  auto started = harness.start();
  ASSERT_TRUE(started) << started.error().full();
  const Engine& engine = *started;
  ASSERT_TRUE(harness.runtime.settle());

  EXPECT_EQ(ids(engine), (std::vector<std::string>{"ahead", "fresh", "pinned-old", "pinned-fresh", "plain"}));
  // The file still lists the expired entry until the next write, and its files stay until then.
  EXPECT_TRUE(std::filesystem::exists(harness.folder.path() / "expired.thumb.png"));
  // Writing the history drops the expired entry from the file, and only then may its thumbnail go.
  ASSERT_TRUE(vm::engine::flush_history(engine));
  EXPECT_FALSE(std::filesystem::exists(harness.folder.path() / "expired.thumb.png"));
  EXPECT_EQ(harness.clipboard->content(), emptied);
  EXPECT_EQ(engine->historyRev.load(), 2u);

  ASSERT_TRUE(harness.clock.advance(40s));  // "fresh" had 40 s left
  EXPECT_EQ(ids(engine), (std::vector<std::string>{"ahead", "pinned-old", "pinned-fresh", "plain"}));
  // A pinned code gets a timer at the start as well, so once unpinned it leaves at 50 s like an
  // ordinary one.
  set_pinned(engine, "pinned-fresh", false);  // unpinned before its 50 s are up
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(ids(engine), (std::vector<std::string>{"ahead", "pinned-old", "plain"}));
  // Counted from its own stamp, "ahead" would stay for 11 minutes. The wait is cut to 60 s, which
  // are up now.
  ASSERT_TRUE(harness.clock.advance(10s));  // never longer than one lifetime from the start
  EXPECT_EQ(ids(engine), (std::vector<std::string>{"pinned-old", "plain"}));
}

TEST_F(ExpiryAtStart, LeavesEverythingWhenExpiryIsOff) {
  write_state(false);
  auto started = harness.start();
  ASSERT_TRUE(started) << started.error().full();
  ASSERT_TRUE(harness.runtime.settle());
  // Longer than the 11 minutes after which even "ahead" would be due by its stamp, so a timer
  // started in spite of the setting would show.
  ASSERT_TRUE(harness.clock.advance(20min));
  EXPECT_EQ(ids(*started).size(), 6u);
  EXPECT_EQ(harness.clipboard->content(), CapturedClip(TextClip{"111111"}));
}

}  // namespace
