/*
 * Plays clicks and menu choices on the fake tray and checks what they do to the windows, the
 * engine, the recorded exits and the history file. The fixture runs the application's setup before
 * each test, so the events travel through the handlers that setup installed. Effects that are not
 * immediate are awaited by settling the runtime or advancing the harness clock, and the checks
 * come after that step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "clipboard/captured_clip.hpp"
#include "engine/history/history_rules.hpp"
#include "shell/setup_fixture.hpp"
#include "store/history.hpp"
#include "support/log_capture.hpp"

namespace {

namespace engine = velmoranth_core::engine;
using namespace std::chrono_literals;
using velmoranth_desktop_lib::TrayButton;
using velmoranth_desktop_lib::TrayButtonState;
using velmoranth_desktop_lib::TrayIconEvent;
using Calls = std::vector<std::string>;

class Tray : public velmoranth_test::SetupFixture {
 protected:
  // The arguments are set before set_up() so that setup runs with them. Window calls recorded
  // during setup are dropped, so a test compares only the calls its own events caused.
  void SetUp() override {
    app.arguments = {"/usr/bin/velmoranth", "--hidden"};
    set_up();
    windows.calls.clear();
  }

  bool paused() { return engine().with_state([](const engine::EngineState& state) { return state.paused; }); }
};

TEST_F(Tray, OnlyTheLeftButtonsReleaseShowsTheMainWindow) {
  using Kind = TrayIconEvent::Kind;
  // Each row differs from the accepted event in one field: the first in the button state, the next
  // two in the button, the rest in the kind. A handler that left out one of these three checks
  // would show the window for some row.
  const TrayIconEvent ignored[] = {
      {Kind::Click, TrayButton::Left, TrayButtonState::Pressed},
      {Kind::Click, TrayButton::Right, TrayButtonState::Released},
      {Kind::Click, TrayButton::Middle, TrayButtonState::Released},
      {Kind::DoubleClick, TrayButton::Left, TrayButtonState::Released},
      {Kind::Enter, TrayButton::Left, TrayButtonState::Released},
      {Kind::Move, TrayButton::Left, TrayButtonState::Released},
      {Kind::Leave, TrayButton::Left, TrayButtonState::Released},
  };
  for (const auto& event : ignored) tray.click(event);
  EXPECT_TRUE(windows.calls.empty());

  windows.windows["main"].minimized = true;
  tray.click({Kind::Click, TrayButton::Left, TrayButtonState::Released});
  EXPECT_EQ(windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(windows.windows["main"].visible);
}

TEST_F(Tray, OpenShowsTheMainWindowAndAnUnknownIdDoesNothing) {
  // Begins with "open", so a handler that matched ids by prefix would be caught here.
  tray.choose("opened");
  tray.choose("");
  EXPECT_TRUE(windows.calls.empty());
  tray.choose("open");
  EXPECT_EQ(windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(exits.empty());
}

TEST_F(Tray, PauseTurnsTheEngineOverAndTheMarkFollowsWithTheNextSnapshot) {
  // Lets work still due from setup happen first, so that a mark it sets is cleared below and not
  // counted as the pause's.
  ASSERT_TRUE(harness.clock.advance(1s));
  tray.marks.clear();

  tray.choose("pause");
  EXPECT_TRUE(paused());
  // The engine has already changed, but the mark has to wait until the clock moves.
  EXPECT_TRUE(tray.marks.empty());
  ASSERT_TRUE(harness.clock.advance(40ms));
  EXPECT_EQ(tray.marks, (std::vector<std::pair<std::string, bool>>{{"pause", true}}));

  tray.choose("pause");
  EXPECT_FALSE(paused());
  ASSERT_TRUE(harness.clock.advance(40ms));
  EXPECT_EQ(tray.marks, (std::vector<std::pair<std::string, bool>>{{"pause", true}, {"pause", false}}));
}

TEST_F(Tray, SendWithAnEmptyClipboardLeavesNoTrace) {
  velmoranth_test::LogCapture logs;
  tray.choose("send");
  // Silence counts only after the background work and a further second; checked right away, a late
  // log line or entry would be missed.
  ASSERT_TRUE(harness.runtime.settle());
  ASSERT_TRUE(harness.clock.advance(1s));
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_TRUE(engine().with_state([](const engine::EngineState& state) { return state.history.empty(); }));
}

TEST_F(Tray, SendHandsTheClipboardToTheEngine) {
  harness.clipboard->copy(velmoranth_core::clipboard::TextClip{"회의록"});
  tray.choose("send");
  ASSERT_TRUE(harness.runtime.settle());
  const auto history = engine().with_state([](const engine::EngineState& state) { return state.history; });
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "회의록");
}

TEST_F(Tray, QuitEndsWithZeroAndTheExitHookSavesAChangeMadeJustBefore) {
  engine::change_history(engine(), [](engine::EngineState& state) {
    velmoranth_core::store::HistoryEntry added;
    added.id = "last-second";
    added.text = "방금 복사한 글";
    state.history.insert(state.history.begin(), added);
    return engine::HistoryChange{.changed = true, .removed = {}};
  });
  ASSERT_TRUE(harness.clock.advance(100ms));
  tray.choose("quit");
  // The exit is only recorded and the test keeps running, which is why the exit hook has to be
  // called by hand.
  EXPECT_EQ(exits, std::vector<int>{0});

  // What the host does once the event loop has ended.
  app.exit_hook();
  std::ifstream in(harness.data_dir() / "history.json", std::ios::binary);
  const auto saved = velmoranth_core::store::parse_history(std::string(std::istreambuf_iterator<char>(in), {}));
  // A history that does not parse stops the test here, because the checks below dereference the
  // result.
  ASSERT_TRUE(saved) << saved.error().full();
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->front().id, "last-second");
}

}  // namespace
