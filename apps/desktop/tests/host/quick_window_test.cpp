/*
 * Checks where the quick window is placed, how its shortcut opens and hides it, and which window
 * gets the foreground back, all without a real display. One fake object stands behind the shell as
 * window system, pointer and monitors, and its logged calls go into the window service's call list
 * together with the emitted page events. A test sends a key event or a hide through the shell,
 * then compares that list in full, so a logged call that is added, dropped or moved shows up. The
 * list keeps growing, so tests clear it before the step they want to look at alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quick/quick_placement.hpp"
#include "quick/quick_presets.hpp"
#include "quick/quick_window.hpp"
#include "support/fake_window_service.hpp"

namespace {

namespace apps = velmoranth_core::apps;
namespace platform = velmoranth_desktop_lib::platform;
namespace quick = velmoranth_desktop_lib::quick;
using platform::HotKeyEvent;
using platform::HotKeyState;
using platform::MonitorArea;
using velmoranth_desktop_lib::PhysicalPosition;
using velmoranth_desktop_lib::PhysicalSize;

// The offset is half the free width and a third of the free height, added to the monitor's own
// origin. For the monitor at -1280: -1280 + (1280 - 520) / 2 = -900 across and (1024 - 580) / 3 =
// 148 down. With 1080 - 580 = 500 free, a third is cut to 166.
TEST(QuickWindowPosition, CentredAcrossAndAThirdDownTruncatingTowardZero) {
  const struct {
    MonitorArea monitor;
    PhysicalSize window;
    PhysicalPosition position;
  } cases[] = {
      {{0, 0, 1920, 1080}, {520, 580}, {700, 166}},
      {{0, 0, 1920, 1080}, {650, 725}, {635, 118}},
      {{1920, 0, 2560, 1440}, {780, 870}, {2810, 190}},
      {{-1280, 0, 1280, 1024}, {520, 580}, {-900, 148}},
      // Larger than the monitor: -560 / 3 is -186, not -187.
      {{0, 0, 800, 600}, {1040, 1160}, {-120, -186}},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(quick::quick_window_position(one.monitor, one.window), one.position)
        << one.monitor.x << "," << one.monitor.y << " " << one.window.width << "x" << one.window.height;
  }
}

// The window system, the screens and the page's events, each call logged into the windows' own call list so
// that the order across all of them shows.
struct ShellFakes final : apps::WindowSystem, platform::PointerMonitors {
  velmoranth_test::FakeWindowService windows;
  apps::WindowHandle front = 0x51;
  // The point lies on the second monitor, which spans -1280 to 0 across, so a placement that used
  // the primary monitor would give a different position.
  std::optional<platform::ScreenPoint> cursor = platform::ScreenPoint{-700.5, 300};
  std::vector<MonitorArea> monitors{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
  quick::QuickState state;
  // The shell refers back to this object and its emit callback captures `this`, so the fakes have
  // to stay where they were built. `state` and `windows` are declared above because this
  // initializer uses them.
  quick::QuickWindowShell shell{
      .quick = state,
      .windows = windows,
      .window_system = *this,
      .screens = *this,
      .native_window = [](std::string_view label) -> apps::WindowHandle { return label == "quick" ? 0x77 : 0; },
      .emit_to_all = [this](std::string_view name, std::string_view payload) {
        windows.calls.push_back(fmt::format("emit {} {}", name, payload));
      }};

  ShellFakes() {
    windows.windows["quick"].size = {520, 580};
    state.shortcut.with([](auto& slot) { slot = quick::quick_preset_hot_key("ctrl+shift+v"); });
  }

  apps::WindowHandle foreground() override {
    windows.calls.push_back("foreground");
    return front;
  }
  std::optional<std::string> program_file_name(apps::WindowHandle) override { return std::nullopt; }
  std::vector<apps::TopLevelWindow> top_level_windows() override { return {}; }
  // The call is logged before the result is decided, so a refused activation of 0xdead still
  // appears in the list.
  bool activate(apps::WindowHandle window, std::uint32_t timestamp) override {
    windows.calls.push_back(fmt::format("activate {:#x} at {}", window, timestamp));
    return window != 0xdead;
  }
  // Neither this nor the monitor lookup is logged; their effect shows only in whether
  // `set_outer_position` is called and with what position.
  std::optional<platform::ScreenPoint> cursor_position() override { return cursor; }
  // The first monitor containing the point wins, and an empty list gives no monitor.
  std::optional<MonitorArea> monitor_at(platform::ScreenPoint point) override {
    for (const MonitorArea& monitor : monitors) {
      if (platform::monitor_contains(monitor, point)) return monitor;
    }
    return std::nullopt;
  }

  // The event carries the hot key's own id, so whether it matches depends on what the state holds.
  // The fixed timestamp 4242 reappears in the logged activation, which proves it was passed
  // through.
  void press(const quick::HotKeyDesc& hot_key, HotKeyState state_of_keys = HotKeyState::Pressed) {
    quick::on_quick_shortcut(shell, hot_key,
                             HotKeyEvent{.hotkey_id = hot_key.hotkey_id, .state = state_of_keys, .timestamp = 4242});
  }
  // Zero stands for no remembered window.
  std::uintptr_t remembered() { return state.prev_foreground.with([](auto& value) { return value; }); }
};

const quick::HotKeyDesc ctrl_shift_v = *quick::quick_preset_hot_key("ctrl+shift+v");
const quick::HotKeyDesc ctrl_alt_v = *quick::quick_preset_hot_key("ctrl+alt+v");

// The order matters: visibility decides between opening and hiding, and the foreground is read
// before the show, since afterwards the quick window itself could be the one in front. The size is
// needed to work out the position, and the window is moved before it is shown. The page hears of
// the opening last, with the number of the showing.
const std::vector<std::string> opening{"is_visible quick", "foreground",     "outer_size quick",
                                       "set_outer_position quick", "show quick", "set_focus quick",
                                       "activate 0x77 at 4242",    "emit quick-open 1"};

TEST(QuickShortcut, APressOpensOverTheWindowInFrontAndASecondHidesBackToIt) {
  ShellFakes fakes;
  fakes.press(ctrl_shift_v);
  EXPECT_EQ(fakes.windows.calls, opening);
  EXPECT_EQ(fakes.remembered(), 0x51U);
  // On the monitor under the cursor, left of the primary one.
  EXPECT_EQ(fakes.windows.windows["quick"].position, (PhysicalPosition{-900, 148}));
  EXPECT_TRUE(fakes.windows.windows["quick"].visible);

  fakes.windows.calls.clear();
  // Letting go of the keys arrives as an event of its own; if it counted as a press, one keystroke
  // would open the window and hide it again.
  fakes.press(ctrl_shift_v, HotKeyState::Released);
  EXPECT_TRUE(fakes.windows.calls.empty());
  fakes.press(ctrl_shift_v);
  // Hiding activates the window remembered at the opening, with timestamp 0 instead of the key
  // event's 4242, and emits nothing.
  EXPECT_EQ(fakes.windows.calls, (std::vector<std::string>{"is_visible quick", "hide quick", "activate 0x51 at 0"}));
  EXPECT_FALSE(fakes.windows.windows["quick"].visible);

  // Each opening is a new showing the page is told of; the hide counted none.
  fakes.press(ctrl_shift_v);
  EXPECT_EQ(fakes.windows.calls.back(), "emit quick-open 2");
}

TEST(QuickShortcut, OtherShortcutsAndNoShortcutDoNothing) {
  ShellFakes fakes;
  // The settings replaced the shortcut: the old one no longer matches.
  fakes.state.shortcut.with([](auto& slot) { slot = ctrl_alt_v; });
  fakes.press(ctrl_shift_v);
  // Same id, other parts: not the registered one.
  fakes.press(quick::HotKeyDesc{.modifiers = 0, .hotkey_id = ctrl_alt_v.hotkey_id, .key_code = 40});
  // With the slot empty, even the combination that was registered a moment ago is ignored.
  fakes.state.shortcut.with([](auto& slot) { slot.reset(); });
  fakes.press(ctrl_alt_v);
  EXPECT_TRUE(fakes.windows.calls.empty());
  // The foreground is remembered only while opening, so ignored presses leave it at zero.
  EXPECT_EQ(fakes.remembered(), 0U);
}

// Each row makes some calls fail or takes away the cursor or the monitors, then presses once. The
// failing calls are still logged, so the rows differ only in whether `set_outer_position` appears:
// it needs a size, a cursor and a monitor together. A failed visibility query counts as hidden,
// which leads to an opening.
TEST(QuickShortcut, WindowFailuresAreDroppedAndTheWindowStillOpens) {
  const struct {
    const char* label;
    std::vector<std::string> failing;
    bool cursor;
    std::vector<MonitorArea> monitors;
    std::vector<std::string> calls;
  } cases[] = {
      {"visibility query fails: opens", {"is_visible"}, true, {{-1280, 0, 1280, 1024}}, opening},
      {"no cursor: not moved",
       {},
       false,
       {{-1280, 0, 1280, 1024}},
       {"is_visible quick", "foreground", "outer_size quick", "show quick", "set_focus quick",
        "activate 0x77 at 4242", "emit quick-open 1"}},
      {"no monitor under the cursor: not moved",
       {},
       true,
       {},
       {"is_visible quick", "foreground", "outer_size quick", "show quick", "set_focus quick",
        "activate 0x77 at 4242", "emit quick-open 1"}},
      {"size, show and focus fail", {"outer_size", "show", "set_focus"}, true, {{-1280, 0, 1280, 1024}},
       {"is_visible quick", "foreground", "outer_size quick", "show quick", "set_focus quick",
        "activate 0x77 at 4242", "emit quick-open 1"}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    ShellFakes fakes;
    fakes.windows.failing.insert(one.failing.begin(), one.failing.end());
    if (!one.cursor) fakes.cursor.reset();
    fakes.monitors = one.monitors;
    fakes.press(ctrl_shift_v);
    EXPECT_EQ(fakes.windows.calls, one.calls);
    // The way back to the previous window is kept even when showing or focusing fails.
    EXPECT_EQ(fakes.remembered(), 0x51U);
  }
}

TEST(HideQuickWindow, HandsTheForegroundBackEachTimeAndNeverToNoWindow) {
  ShellFakes fakes;
  fakes.press(ctrl_shift_v);
  fakes.windows.calls.clear();
  // The paste command hides, then the page's hide on focus loss does it again.
  quick::hide_quick_window(fakes.shell);
  // Hiding does not clear the remembered window, so a repeated hide activates it again.
  quick::hide_quick_window(fakes.shell);
  EXPECT_EQ(fakes.windows.calls, (std::vector<std::string>{"hide quick", "activate 0x51 at 0", "hide quick",
                                                           "activate 0x51 at 0"}));
  EXPECT_EQ(fakes.remembered(), 0x51U);

  // The remembered window is gone: the hide works all the same.
  fakes.front = 0xdead;
  fakes.press(ctrl_shift_v);
  fakes.windows.calls.clear();
  quick::hide_quick_window(fakes.shell);
  // The fake answers false for 0xdead, and the hide ignores that answer.
  EXPECT_EQ(fakes.windows.calls, (std::vector<std::string>{"hide quick", "activate 0xdead at 0"}));
  EXPECT_FALSE(fakes.windows.windows["quick"].visible);

  // Nothing was in front at the opening.
  fakes.front = 0;
  fakes.press(ctrl_shift_v);
  fakes.windows.calls.clear();
  quick::hide_quick_window(fakes.shell);
  // A remembered zero skips the activation altogether, so no call with a null handle is made.
  EXPECT_EQ(fakes.windows.calls, std::vector<std::string>{"hide quick"});
}

}  // namespace
