// The paste keystroke through XTest into a focused window of the test's own, on a private Xvfb.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/paste_keystroke.hpp"
#include "platform/x11/x11_key_injector.hpp"
#include "support/test_keyboard.hpp"
#include "support/x_session.hpp"

namespace {

namespace platform = velmoranth_desktop_lib::platform;
namespace x11 = velmoranth_desktop_lib::platform::x11;
namespace keysym = x11::keysym;
using velmoranth_test::RecordedKey;
using velmoranth_test::TestKeyboard;
using velmoranth_test::Xvfb;

struct KeystrokeFixture : ::testing::Test {
  Xvfb x;
  // Members are built in this order: the keyboard needs the running server, and the keycodes need
  // the keyboard. Destruction runs backwards, so the keyboard goes before its server.
  TestKeyboard keyboard{x.display()};
  xcb_keycode_t control = keyboard.keycode(keysym::control_l);
  // Looked up once, before the test body: after a remap this still names the same physical key,
  // whatever symbol it then gives.
  xcb_keycode_t v = keyboard.keycode(keysym::v);

  platform::KeyInjectorFactory injector() {
    // The lambda holds `this`, so the factory must not outlive the fixture. Each call opens a new
    // injector on the private display.
    return [this]() -> velmoranth_core::util::Result<std::unique_ptr<platform::KeyInjector>> {
      auto opened = x11::X11KeyInjector::open(x.display());
      if (!opened) return std::move(opened).error();
      return std::unique_ptr<platform::KeyInjector>(std::move(*opened));
    };
  }
  // Instant waits, each one handed to `on_sleep` first.
  static platform::PasteTiming timing(std::function<void()> on_sleep = [] {}) {
    // The requested duration is dropped, so a test can count the waits but not their length.
    return platform::PasteTiming{.sleep = [on_sleep](std::chrono::milliseconds) { on_sleep(); }};
  }
};

TEST_F(KeystrokeFixture, ReachesTheFocusedWindowAsControlVAndLeavesControlUp) {
  keyboard.open_focused_window();
  ASSERT_TRUE(platform::paste_keystroke_task(injector(), timing()));
  // An X key event carries the modifiers as they were just before it: the press of Control shows
  // 0, its release still shows Control.
  const std::vector<RecordedKey> expected{{true, control, 0},
                                          {true, v, XCB_MOD_MASK_CONTROL},
                                          {false, v, XCB_MOD_MASK_CONTROL},
                                          {false, control, XCB_MOD_MASK_CONTROL}};
  EXPECT_EQ(keyboard.received(4), expected);
  EXPECT_FALSE(keyboard.is_down(control));
  EXPECT_FALSE(keyboard.is_down(v));
}

TEST_F(KeystrokeFixture, HeldShiftDelaysTheKeysUntilItIsReleased) {
  keyboard.open_focused_window();
  const xcb_keycode_t shift = keyboard.keycode(keysym::shift_l);
  keyboard.press(shift);
  int sleeps = 0;
  // The user lets go of Shift during the third wait: the pause, then two looks at the keys.
  ASSERT_TRUE(platform::paste_keystroke_task(injector(), timing([&] {
                                               if (++sleeps == 3) keyboard.release(shift);
                                             })));
  EXPECT_EQ(sleeps, 3);
  // Six events: Shift down and up, then the four of the paste.
  const auto received = keyboard.received(6);
  ASSERT_EQ(received.size(), 6U);
  // Shift's release comes before Control's press, and V then carries Control alone; with Shift
  // still held it would be another shortcut.
  EXPECT_EQ(received[1], (RecordedKey{false, shift, XCB_MOD_MASK_SHIFT}));
  EXPECT_EQ(received[2], (RecordedKey{true, control, 0}));
  EXPECT_EQ(received[3], (RecordedKey{true, v, XCB_MOD_MASK_CONTROL}));
}

TEST_F(KeystrokeFixture, AKeyboardWithoutVRejectsAndNeverPressesControl) {
  keyboard.open_focused_window();
  // The only change is that the V key now gives q, which leaves Control available to be pressed by
  // mistake.
  keyboard.remap({{v, 0x0071}});
  const auto sent = platform::paste_keystroke_task(injector(), timing());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().outer(), "no key on this keyboard gives V");
  keyboard.tap(0xff0d);  // Return, so that the window's keys end somewhere
  const auto received = keyboard.received(2);
  ASSERT_EQ(received.size(), 2U);
  // Return's press and release are the two events awaited, so a Control press sent earlier would
  // show up here first.
  EXPECT_NE(received[0].keycode, control);
  EXPECT_FALSE(keyboard.is_down(control));
}

}  // namespace
