// The real program's quick window under Xvfb and openbox, opened with its real hot key through XTest over
// another program's window, on a screen laid out as two RandR monitors.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/app/desktop_session.hpp"
#include "support/test_keyboard.hpp"

using namespace velmoranth_test;
namespace fs = std::filesystem;
namespace keysym = velmoranth_desktop_lib::platform::x11::keysym;

namespace {

// A 1280 x 1024 monitor left of the 1920 x 1080 primary one, which has the screen's one output.
ScreenLayout two_monitors() {
  return {.screen = "3200x1080x24",
          .monitors = {{"left", "1280/338x1024/270+0+0", "none"},
                       {"*primary", "1920/508x1080/286+1280+0", "screen"}}};
}

// A 1920 x 1080 primary monitor at the origin and a 2560 x 1440 one right of it, which has the output.
ScreenLayout two_monitors_side_by_side() {
  return {.screen = "4480x1440x24",
          .monitors = {{"*primary", "1920/508x1080/286+0+0", "none"},
                       {"right", "2560/677x1440/381+1920+0", "screen"}}};
}

class QuickWindowApp : public ::testing::Test {
 protected:
  void SetUp() override { start_session(two_monitors()); }

  void start_session(const ScreenLayout& layout) {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the program runs in a network namespace of its own, which needs root";
    session.emplace(DesktopSession::WindowManager::Openbox, layout);
    ASSERT_TRUE(session->ok()) << "the ip command could not make the namespace";
    keyboard.emplace(session->display());
  }

  XProbe& x() { return session->x(); }

  bool shown_and_active(xcb_window_t window) {
    return x().wait_until([&] { return x().viewable(window) && x().active_window() == window; },
                          app_deadline());
  }

  // Starts the program; its quick window once the main window is shown and active. The main window is
  // shown at the end of the set-up, after the shortcut was registered; by then neither window is replaced
  // any more (the web view may put a native window of its own in place of the first one).
  xcb_window_t start_program(const std::vector<std::string>& environment = {}) {
    app = session->launch(program, {}, environment);
    const bool started = x().wait_until(
        [&] {
          const auto main = x().window_titled(app->pid(), main_title);
          return main && x().viewable(*main) && x().active_window() == *main;
        },
        app_deadline());
    EXPECT_TRUE(started) << "the main window was not shown: " << start_state();
    return x().window_titled(app->pid(), quick_title).value_or(XCB_WINDOW_NONE);
  }

  // What a start that did not show the main window left: the program's end and what it wrote, or the window
  // and the focus as the test saw them.
  std::string start_state() {
    if (!app->running()) {
      const std::optional<int> code = app->wait_exit(app_deadline());
      return "the program ended with " + (code ? std::to_string(*code) : std::string("no code")) + ": " +
             app->error_output();
    }
    const auto main = x().window_titled(app->pid(), main_title);
    if (!main) return "it runs without a main window";
    if (!x().viewable(*main)) return "its main window is not viewable";
    return "the active window is " + std::to_string(x().active_window()) + ", not the main window " +
           std::to_string(*main);
  }

  bool hidden_and_active(xcb_window_t hidden, xcb_window_t active) {
    return x().wait_until([&] { return !x().viewable(hidden) && x().active_window() == active; },
                          app_deadline());
  }

  // xmessage, started outside the program's namespace; its window once the manager has made it active.
  xcb_window_t start_other_program() {
    other.emplace(std::vector<std::string>{"xmessage", "another program"}, session->display(),
                  Child::Pipes{});
    std::optional<xcb_window_t> window;
    EXPECT_TRUE(x().wait_until(
        [&] {
          window = x().client_named("xmessage");
          return window && x().active_window() == *window;
        },
        app_deadline()))
        << "xmessage was not made active";
    return window.value_or(XCB_WINDOW_NONE);
  }

  void press_shortcut() { keyboard->chord({keysym::control_l, keysym::shift_l, keysym::v}); }

  // Whether the pixel just inside the corner of the quick window, opened on the left monitor, takes the
  // colour; the page learns of the missing compositor only as the window is shown.
  bool margin_becomes(std::uint32_t colour) {
    return x().wait_until([&] { return x().root_pixel(381, 149) == colour; }, app_deadline());
  }

  static constexpr std::uint32_t light_panel = 0xffffff;
  static constexpr std::uint32_t dark_panel = 0x21222e;

  std::optional<DesktopSession> session;
  std::unique_ptr<Launch> app;
  std::optional<TestKeyboard> keyboard;
  std::optional<Child> other;
};

}  // namespace

TEST_F(QuickWindowApp, TheShortcutShowsItActiveOnTheMonitorUnderThePointerOverAnotherProgram) {
  const xcb_window_t quick = start_program();
  ASSERT_NE(quick, XCB_WINDOW_NONE);
  const xcb_window_t editor = start_other_program();

  // The pointer on the monitor left of the primary one.
  x().move_pointer(300, 700);
  press_shortcut();
  ASSERT_TRUE(shown_and_active(quick)) << "the shortcut did not bring the quick window to the front";
  // Centred, a third of the free height down, with no frame around it: the client's corner is the spot.
  EXPECT_EQ(x().root_position(quick), (std::pair{380, 148}));
  EXPECT_EQ(x().size(quick), (std::pair{520, 580}));
  // What the manager made of the hints once it manages the window; openbox keeps "on every workspace" as
  // the desktop number alone and drops the sticky state.
  const auto states = x().atom_names(quick, "_NET_WM_STATE");
  for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
    EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
  }
  EXPECT_EQ(x().cardinals(quick, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
  EXPECT_TRUE(x().wait_until([&] { return !x().one_colour(quick); }, app_deadline()))
      << "the page drew nothing";
  // Openbox composites nothing: the margin the page leaves transparent around its panel must not show as
  // a black frame but as more of the panel, here in the light palette of the web engine's own preference.
  EXPECT_TRUE(margin_becomes(light_panel)) << std::hex << x().root_pixel(381, 149);
  x().screenshot(fs::path(VELMORANTH_SHOTS) / "quick-window.png");

  // Another window made active while the quick window is open hides it, and the front goes to the window
  // that was in front before it opened, not to the one chosen.
  const xcb_window_t main = x().window_titled(app->pid(), main_title).value_or(XCB_WINDOW_NONE);
  x().request_activate(main);
  EXPECT_TRUE(hidden_and_active(quick, editor));

  // A second opening, then one press that hides it and another that opens it again at once: the page's own
  // hide on the focus loss of the second showing comes after the third has opened, and must leave it up.
  // The last wait ends early only when the window is hidden, so a program that keeps it up never fails it.
  press_shortcut();
  ASSERT_TRUE(shown_and_active(quick)) << "the shortcut did not open the window a second time";
  press_shortcut();
  press_shortcut();
  ASSERT_TRUE(x().wait_until([&] { return x().maps(quick) == 3; }, app_deadline()))
      << "the shortcut did not hide the window and open it once more";
  ASSERT_TRUE(shown_and_active(quick)) << "the third showing is not in front";
  EXPECT_FALSE(x().wait_until([&] { return !x().viewable(quick); },
                              std::chrono::steady_clock::now() + std::chrono::seconds(3)))
      << "a hide the page asked for during the second showing closed the third";
  EXPECT_EQ(x().maps(quick), 3);

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}

// The margin takes the colour of the panel the page draws, whichever of the settings' choice and the web
// engine's own preference (made dark by a switch here) decides the palette.
TEST_F(QuickWindowApp, WithoutACompositorTheMarginIsThePanelsColourInEitherPalette) {
  struct Case {
    const char* theme;
    bool engine_prefers_dark;
    std::uint32_t panel;
  };
  for (const Case& palette : {Case{"system", true, dark_panel}, Case{"light", true, light_panel},
                              Case{"dark", false, dark_panel}}) {
    SCOPED_TRACE(std::string(palette.theme) + (palette.engine_prefers_dark ? " over dark" : " over light"));
    fs::create_directories(session->data_folder());
    std::ofstream(session->data_folder() / "config.json")
        << R"({"settings": {"onboarded": true, "theme": ")" << palette.theme << R"("}})";
    std::vector<std::string> environment;
    if (palette.engine_prefers_dark)
      environment.push_back("QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --force-dark-mode");
    const xcb_window_t quick = start_program(environment);
    ASSERT_NE(quick, XCB_WINDOW_NONE);
    x().move_pointer(300, 700);
    press_shortcut();
    ASSERT_TRUE(shown_and_active(quick)) << "the shortcut did not bring the quick window to the front";
    EXPECT_TRUE(margin_becomes(palette.panel)) << std::hex << x().root_pixel(381, 149);
    x().screenshot(fs::path(VELMORANTH_SHOTS) / (std::string("quick-window-") + palette.theme + ".png"));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(app_deadline()), 0);
  }
}

// Held keys repeat their press without a release in between; only the first of them may toggle the window.
TEST_F(QuickWindowApp, HeldKeysWithNumLockOnOpenItOnceAndTheNextPressHidesBackToTheProgramBefore) {
  const xcb_window_t quick = start_program();
  ASSERT_NE(quick, XCB_WINDOW_NONE);
  const xcb_window_t editor = start_other_program();
  keyboard->tap(keysym::num_lock);
  // The pointer on the primary monitor.
  x().move_pointer(2000, 500);

  const xcb_keycode_t control = keyboard->keycode(keysym::control_l);
  const xcb_keycode_t shift = keyboard->keycode(keysym::shift_l);
  const xcb_keycode_t v = keyboard->keycode(keysym::v);
  keyboard->press(control);
  keyboard->press(shift);
  // An even count: a program that toggled on each of them would end hidden.
  for (int press = 0; press < 4; ++press) keyboard->press(v);
  keyboard->release(v);
  keyboard->release(shift);
  keyboard->release(control);
  ASSERT_TRUE(shown_and_active(quick)) << "the shortcut did nothing with NumLock on";
  EXPECT_EQ(x().root_position(quick), (std::pair{1980, 166}));

  // The next press hides it; had the repeats toggled too, it would open instead.
  press_shortcut();
  EXPECT_TRUE(hidden_and_active(quick, editor)) << "the second press did not give the front back";
  EXPECT_EQ(x().maps(quick), 1);

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}

class ScaledQuickWindowApp : public QuickWindowApp {
 protected:
  void SetUp() override { start_session(two_monitors_side_by_side()); }

  // Whole logical pixels at 1.5 reach only every other physical pixel exactly (offsets 189 and 190.5 of
  // 190, say), so a corner may stand up to one pixel before the spot; a monitor's origin is always exact.
  static void expect_near_spot(std::pair<int, int> corner, std::pair<int, int> spot) {
    EXPECT_GE(corner.first, spot.first - 1) << corner.first << "," << corner.second;
    EXPECT_LE(corner.first, spot.first) << corner.first << "," << corner.second;
    EXPECT_GE(corner.second, spot.second - 1) << corner.first << "," << corner.second;
    EXPECT_LE(corner.second, spot.second) << corner.first << "," << corner.second;
  }
};

// At 150 % the window is 780 x 870 physical pixels; Qt scales each monitor around its own origin, so a
// position converted around (0, 0) lands on the wrong monitor.
TEST_F(ScaledQuickWindowApp, TheWindowLandsOnTheMonitorUnderThePointerRightOfTheOrigin) {
  const xcb_window_t quick = start_program({"QT_SCALE_FACTOR=1.5"});
  ASSERT_NE(quick, XCB_WINDOW_NONE);
  const xcb_window_t editor = start_other_program();

  x().move_pointer(3000, 700);
  press_shortcut();
  ASSERT_TRUE(shown_and_active(quick)) << "the shortcut did not bring the quick window to the front";
  EXPECT_EQ(x().size(quick), (std::pair{780, 870}));
  EXPECT_EQ(x().root_position(quick).first, 2810);
  expect_near_spot(x().root_position(quick), {2810, 190});
  x().screenshot(fs::path(VELMORANTH_SHOTS) / "quick-window-scaled.png");

  // Hidden, and opened again at once on the monitor at the origin. The first opening may come before the
  // page has loaded; the hide the page asks for on that showing's focus loss must not close this one.
  press_shortcut();
  ASSERT_TRUE(hidden_and_active(quick, editor)) << "the second press did not hide the window";
  x().move_pointer(500, 500);
  press_shortcut();
  ASSERT_TRUE(x().wait_until([&] { return x().maps(quick) == 2; }, app_deadline()))
      << "the shortcut did not open the window again";
  ASSERT_TRUE(shown_and_active(quick)) << "the second opening is not in front";
  expect_near_spot(x().root_position(quick), {570, 70});
  EXPECT_FALSE(x().wait_until([&] { return !x().viewable(quick); },
                              std::chrono::steady_clock::now() + std::chrono::seconds(3)))
      << "a hide the page asked for during the first showing closed the second";

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}
