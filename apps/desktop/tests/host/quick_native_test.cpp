// The quick window's native side on a private Xvfb: the shortcut pressed through XTest toggles the window
// (a fake one) over the window in front.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "apps/fake/fake_window_system.hpp"
#include "quick/quick_native.hpp"
#include "quick/quick_shortcut.hpp"
#include "support/fake_window_service.hpp"
#include "support/test_keyboard.hpp"
#include "support/x_session.hpp"

namespace {

namespace quick = velmoranth_desktop_lib::quick;
namespace keysym = velmoranth_desktop_lib::platform::x11::keysym;
using velmoranth_test::TestKeyboard;
using velmoranth_test::Xvfb;

// The main thread's event loop as the test runs it: jobs handed over from the hot-key thread wait here.
class MainLoop {
 public:
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }
  // Runs jobs until `done` holds; false when the limit passes first.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = velmoranth_test::TestClock::now() + velmoranth_test::hang_limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return !jobs_.empty(); })) return false;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
};

struct RecordedEvents final : velmoranth_desktop_lib::EventBus {
  std::vector<std::string> events;
  void emit(std::string_view name, std::string payload) override { events.push_back(std::string(name) + " " + payload); }
};

// A private display (started with `xvfb_arguments`) and the shortcut's other ends: the main loop, the page
// events, fake windows with an editor in front.
struct QuickNativeBench {
  explicit QuickNativeBench(const std::vector<std::string>& xvfb_arguments = {})
      : x("1280x1024x24", xvfb_arguments), keyboard(x.display()) {}

  Xvfb x;
  TestKeyboard keyboard;
  MainLoop main_loop;
  RecordedEvents events;
  velmoranth_test::FakeWindowService windows;
  std::shared_ptr<velmoranth_core::apps::fake::FakeWindowSystem> window_system =
      std::make_shared<velmoranth_core::apps::fake::FakeWindowSystem>();
  quick::QuickState state;
  velmoranth_core::apps::WindowHandle editor = window_system->add_window("editor");

  quick::QuickNative start() {
    windows.windows["quick"].size = {520, 580};
    window_system->set_foreground(editor);
    auto started = quick::start_quick_native(
        {.quick = state,
         .windows = windows,
         .window_system = window_system,
         .native_window = [](std::string_view) -> velmoranth_core::apps::WindowHandle { return 0; },
         .events = events,
         .post = [this](std::function<void()> job) { main_loop.post(std::move(job)); },
         .display = x.display()});
    if (!started) throw std::runtime_error(started.error().full());
    return std::move(*started);
  }
};

struct QuickNativeFixture : ::testing::Test, QuickNativeBench {};

// An X server that names no monitors, as one without RandR 1.5 does.
struct QuickNativeWithoutMonitors : ::testing::Test, QuickNativeBench {
  QuickNativeWithoutMonitors() : QuickNativeBench({"-extension", "RANDR"}) {}
};

TEST_F(QuickNativeFixture, TheShortcutOpensThePlacedWindowOverTheEditorAndAgainHidesBackToIt) {
  quick::QuickNative native = start();
  ASSERT_TRUE(quick::register_quick_shortcut(state, *native.hot_keys, ""));
  keyboard.tap(keysym::num_lock);

  keyboard.chord({keysym::control_l, keysym::shift_l, keysym::v});
  ASSERT_TRUE(main_loop.run_until([&] { return !events.events.empty(); }));
  EXPECT_EQ(events.events, std::vector<std::string>{"quick-open 1"});
  EXPECT_TRUE(windows.windows["quick"].visible);
  EXPECT_EQ(windows.windows["quick"].position, (velmoranth_desktop_lib::PhysicalPosition{380, 148}));
  EXPECT_EQ(state.prev_foreground.with([](auto& value) { return value; }), editor);

  // Nothing is in front while the quick window is open; the next press hands the front back to the editor.
  window_system->set_foreground(0);
  keyboard.chord({keysym::control_l, keysym::shift_l, keysym::v});
  ASSERT_TRUE(main_loop.run_until([&] { return !windows.windows["quick"].visible; }));
  EXPECT_EQ(window_system->foreground(), editor);
  EXPECT_EQ(events.events.size(), 1U);
}

TEST_F(QuickNativeFixture, AShortcutAnotherProgramHoldsGivesTheOccupiedText) {
  TestKeyboard other(x.display());
  ASSERT_EQ(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, keyboard.keycode(keysym::v)), 0);
  quick::QuickNative native = start();
  const auto refused = quick::register_quick_shortcut(state, *native.hot_keys, "ctrl+shift+v");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(),
            "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): 이미 등록된 키 조합");
  // Another preset is free.
  EXPECT_TRUE(quick::register_quick_shortcut(state, *native.hot_keys, "ctrl+alt+v"));
}

TEST_F(QuickNativeWithoutMonitors, TheShortcutAndThePasteKeystrokeStayAndTheWindowOpensWhereItWas) {
  quick::QuickNative native = start();
  EXPECT_TRUE(native.paste_keystroke) << "the paste keystroke was dropped";
  ASSERT_TRUE(quick::register_quick_shortcut(state, *native.hot_keys, ""));
  windows.windows["quick"].position = {40, 30};

  keyboard.chord({keysym::control_l, keysym::shift_l, keysym::v});
  ASSERT_TRUE(main_loop.run_until([&] { return !events.events.empty(); }));
  EXPECT_TRUE(windows.windows["quick"].visible);
  EXPECT_EQ(windows.windows["quick"].position, (velmoranth_desktop_lib::PhysicalPosition{40, 30}));
  // A settings save registers the shortcut again; it must not fail for want of monitors.
  EXPECT_TRUE(quick::register_quick_shortcut(state, *native.hot_keys, "ctrl+alt+v"));
}

}  // namespace
