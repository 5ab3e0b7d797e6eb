// The X11 hot keys on a private Xvfb, pressed through XTest from the test's own connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/x11/x11_hot_key_service.hpp"
#include "support/test_keyboard.hpp"
#include "support/x_session.hpp"

namespace {

namespace platform = velmoranth_desktop_lib::platform;
namespace x11 = velmoranth_desktop_lib::platform::x11;
namespace keysym = x11::keysym;
using platform::HotKeyEvent;
using platform::HotKeyState;
using velmoranth_desktop_lib::quick::HotKeyDesc;
using velmoranth_test::TestKeyboard;
using velmoranth_test::Xvfb;

constexpr HotKeyDesc hot_key(std::uint32_t modifiers, std::uint8_t key) {
  return HotKeyDesc{.modifiers = modifiers, .hotkey_id = modifiers << 16 | key, .key_code = key};
}
constexpr HotKeyDesc grab_ctrl_shift_v = hot_key(0x8 | 0x200, 40);
constexpr HotKeyDesc grab_ctrl_alt_v = hot_key(0x8 | 0x1, 40);
constexpr std::uint16_t ctrl_shift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t num_lock_mask = XCB_MOD_MASK_2;

// The events as the main thread would get them: the service posts them, the test waits for them.
class HeardEvents {
 public:
  platform::MainThreadPost post() {
    return [this](std::function<void()> job) { job(); };
  }
  platform::HotKeyHandler handler() {
    return [this](const HotKeyEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // The next event, or nothing when none comes within `limit`.
  std::optional<HotKeyEvent> next(std::chrono::milliseconds limit = velmoranth_test::hang_limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !events_.empty(); })) return {};
    HotKeyEvent event = events_.front();
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<HotKeyEvent> events_;
};

struct HotKeyFixture : ::testing::Test {
  Xvfb x;
  TestKeyboard keyboard{x.display()};
  HeardEvents heard;
  std::unique_ptr<x11::X11HotKeyService> service = start();
  const xcb_keycode_t control = keyboard.keycode(keysym::control_l);
  const xcb_keycode_t shift = keyboard.keycode(keysym::shift_l);
  const xcb_keycode_t v = keyboard.keycode(keysym::v);

  std::unique_ptr<x11::X11HotKeyService> start() {
    auto started = x11::X11HotKeyService::start(x.display(), heard.handler(), heard.post());
    if (!started) throw std::runtime_error(started.error().full());
    return std::move(*started);
  }

  // A press and release of ctrl+shift+v, the end of every test's key sequence: whatever the service heard
  // of earlier keys comes before it.
  void press_ctrl_shift_v() { keyboard.chord({keysym::control_l, keysym::shift_l, keysym::v}); }
  void expect_ctrl_shift_v_next() {
    const auto pressed = heard.next();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->hotkey_id, grab_ctrl_shift_v.hotkey_id);
    EXPECT_EQ(pressed->state, HotKeyState::Pressed);
    EXPECT_NE(pressed->timestamp, 0U);
    const auto released = heard.next();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->hotkey_id, grab_ctrl_shift_v.hotkey_id);
    EXPECT_EQ(released->state, HotKeyState::Released);
  }
};

TEST_F(HotKeyFixture, FiresWithEitherLockOnAndIgnoresOtherCombinations) {
  ASSERT_TRUE(service->register_hot_key(grab_ctrl_shift_v));
  EXPECT_TRUE(service->detectable_autorepeat());

  const struct {
    const char* locks;
    std::vector<xcb_keysym_t> toggles;
  } cases[] = {{"none", {}},
               {"NumLock", {keysym::num_lock}},
               {"CapsLock", {0xffe5}},
               {"NumLock and CapsLock", {keysym::num_lock, 0xffe5}}};
  for (const auto& locks : cases) {
    SCOPED_TRACE(locks.locks);
    for (const xcb_keysym_t toggle : locks.toggles) keyboard.tap(toggle);
    // Neither Ctrl+V, nor the hot key with Alt added, nor Ctrl+Shift+C is the hot key.
    keyboard.chord({keysym::control_l, keysym::v});
    keyboard.chord({keysym::control_l, keysym::shift_l, keysym::alt_l, keysym::v});
    keyboard.chord({keysym::control_l, keysym::shift_l, keysym::c});
    press_ctrl_shift_v();
    expect_ctrl_shift_v_next();
    for (const xcb_keysym_t toggle : locks.toggles) keyboard.tap(toggle);
  }
}

TEST_F(HotKeyFixture, HeldKeysPressOnceAndReleaseOnce) {
  ASSERT_TRUE(service->register_hot_key(grab_ctrl_shift_v));
  keyboard.press(control);
  keyboard.press(shift);
  // A key pressed again while down is the server's autorepeat.
  for (int repeat = 0; repeat < 5; ++repeat) keyboard.press(v);
  keyboard.release(v);
  keyboard.release(shift);
  keyboard.release(control);
  expect_ctrl_shift_v_next();
  // Nothing else was heard before this one.
  press_ctrl_shift_v();
  expect_ctrl_shift_v_next();
}

TEST_F(HotKeyFixture, ReleaseCountsAfterTheModifiersWentUpFirst) {
  ASSERT_TRUE(service->register_hot_key(grab_ctrl_shift_v));
  keyboard.press(control);
  keyboard.press(shift);
  keyboard.press(v);
  keyboard.release(shift);
  keyboard.release(control);
  keyboard.release(v);
  expect_ctrl_shift_v_next();
}

TEST_F(HotKeyFixture, ACombinationAnotherClientHoldsIsTakenAndNothingOfItStaysGrabbed) {
  TestKeyboard other(x.display());
  // Only the NumLock variant is held elsewhere, so some variants were granted before the refusal.
  ASSERT_EQ(other.grab(ctrl_shift | num_lock_mask, v), 0);

  const auto refused = service->register_hot_key(grab_ctrl_shift_v);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(), "이미 등록된 키 조합");
  // The variants granted before the refusal were let go: a third client gets each of them.
  TestKeyboard third(x.display());
  EXPECT_EQ(third.grab(ctrl_shift, v), 0);
  EXPECT_EQ(third.grab(ctrl_shift | XCB_MOD_MASK_LOCK, v), 0);
  EXPECT_EQ(third.grab(ctrl_shift | XCB_MOD_MASK_LOCK | num_lock_mask, v), 0);
}

TEST_F(HotKeyFixture, UnregisteredHotKeyIsLetGoAndOthersStay) {
  ASSERT_TRUE(service->register_hot_key(grab_ctrl_shift_v));
  ASSERT_TRUE(service->register_hot_key(grab_ctrl_alt_v));
  EXPECT_FALSE(service->register_hot_key(grab_ctrl_shift_v));
  ASSERT_TRUE(service->unregister_hot_key(grab_ctrl_alt_v));
  EXPECT_FALSE(service->unregister_hot_key(grab_ctrl_alt_v));

  TestKeyboard other(x.display());
  EXPECT_EQ(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keyboard.keycode(keysym::v)), 0);
  press_ctrl_shift_v();
  expect_ctrl_shift_v_next();
}

TEST_F(HotKeyFixture, KeyboardMappingChangeMovesTheGrab) {
  ASSERT_TRUE(service->register_hot_key(grab_ctrl_shift_v));
  const xcb_keycode_t old_v = keyboard.keycode(keysym::v);
  // F12's keycode takes over v, and the old key becomes q.
  const xcb_keycode_t moved = keyboard.keycode(0xffc9);
  keyboard.remap({{moved, keysym::v}, {old_v, 0x0071}});
  ASSERT_EQ(keyboard.keycode(keysym::v), moved);

  // The old key is let go: another client gets it once the service has seen the change.
  TestKeyboard other(x.display());
  const auto deadline = velmoranth_test::TestClock::now() + velmoranth_test::hang_limit;
  while (other.grab(ctrl_shift, old_v) != 0) {
    ASSERT_LT(velmoranth_test::TestClock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The new key fires as soon as its grab, requested right after, has reached the server.
  std::optional<HotKeyEvent> heard_press;
  while (!heard_press) {
    ASSERT_LT(velmoranth_test::TestClock::now(), deadline);
    press_ctrl_shift_v();
    heard_press = heard.next(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(heard_press->hotkey_id, grab_ctrl_shift_v.hotkey_id);
  EXPECT_EQ(heard_press->state, HotKeyState::Pressed);
}

TEST(HotKeyService, NoDisplayFailsToStart) {
  const auto started = x11::X11HotKeyService::start(":9999", [](const HotKeyEvent&) {},
                                                    [](std::function<void()> job) { job(); });
  EXPECT_FALSE(started);
}

}  // namespace
