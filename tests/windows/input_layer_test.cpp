// The Win32 hot keys, the paste keystroke, the cursor and the monitors under Wine, with windows of this
// program.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "message_pump.hpp"
#include "platform/paste_keystroke.hpp"
#include "platform/windows/windows_hot_key_service.hpp"
#include "platform/windows/windows_key_injector.hpp"
#include "platform/windows/windows_pointer_monitors.hpp"

namespace {

namespace platform = velmoranth_desktop_lib::platform;
namespace windows = velmoranth_desktop_lib::platform::windows;
using velmoranth_desktop_lib::quick::HotKeyDesc;

// The id holds the modifiers above bit 16 and the key code below: 0x208 << 16 | 40 is 0x02080028.
// The key code is not the Windows virtual key, which the tests press as 0x56.
constexpr HotKeyDesc ctrl_shift_v{.modifiers = 0x8 | 0x200, .hotkey_id = (0x8 | 0x200) << 16 | 40, .key_code = 40};

using velmoranth_test::pump_until;

// Each pair is a virtual key and whether it goes down. One SendInput call takes the whole list, so
// no other input gets in between the strokes. A list must also release what it presses, or the key
// stays down for the next test.
void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> inputs;
  for (const auto& [key, down] : keys) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Collects hot key events under a mutex, since the callback may run on another thread than the
// test. The callback keeps a pointer to this object, so it must outlive the service; the tests
// declare it first for that reason.
struct HeardEvents {
  std::mutex mutex;
  std::vector<platform::HotKeyEvent> events;

  std::unique_ptr<windows::WindowsHotKeyService> start() {
    auto started = windows::WindowsHotKeyService::start(
        [this](const platform::HotKeyEvent& event) {
          std::lock_guard lock(mutex);
          events.push_back(event);
        },
        [](std::function<void()> job) { job(); });
    // Throws because a gtest ASSERT cannot be used in a function that returns a value; gtest
    // reports the exception as a failure.
    if (!started) throw std::runtime_error(started.error().full());
    return std::move(*started);
  }
  // Takes the mutex itself, so it must not be called while the caller holds it.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

// A shown window of this program that records the keys it gets while it has the focus.
class KeyWindow {
 public:
  KeyWindow() {
    // The class is registered once per process, however many windows are made: a second
    // registration under the same name would fail.
    static const ATOM window_class = [] {
      WNDCLASSW description{};
      description.lpfnWndProc = procedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"VelmoranthKeyWindow";
      return RegisterClassW(&description);
    }();
    window_ = CreateWindowExW(0, MAKEINTATOM(window_class), L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                              200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during CreateWindowExW arrive before this pointer is set, which is why
    // procedure checks for null.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetForegroundWindow(window_);
    SetFocus(window_);
  }
  // The window stores this object's address and the destructor destroys the window, so a copy
  // would leave two owners of one handle.
  KeyWindow(const KeyWindow&) = delete;
  KeyWindow& operator=(const KeyWindow&) = delete;
  ~KeyWindow() { DestroyWindow(window_); }

  HWND get() const { return window_; }
  // "down 17", "up 86", ...
  std::vector<std::string> keys;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<KeyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && (message == WM_KEYDOWN || message == WM_KEYUP)) {
      // wparam is the virtual key in decimal: VK_CONTROL gives "down 17" and 0x56 gives "down 86".
      self->keys.push_back((message == WM_KEYDOWN ? "down " : "up ") + std::to_string(wparam));
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_;
};

TEST(WindowSystemHotKeys, ACombinationAnotherWindowHoldsIsTaken) {
  HeardEvents heard;
  auto service = heard.start();
  KeyWindow other;
  // A combination can be held only once in the system, so this registration makes the service's
  // attempt fail.
  ASSERT_NE(RegisterHotKey(other.get(), 7, MOD_CONTROL | MOD_SHIFT, 0x56), FALSE);
  const auto refused = service->register_hot_key(ctrl_shift_v);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(), "이미 등록된 키 조합");
  UnregisterHotKey(other.get(), 7);
  // The same service succeeds once the combination is free, so the refusal left nothing behind. Of
  // the two removals that follow, only the first finds something to remove.
  EXPECT_TRUE(service->register_hot_key(ctrl_shift_v));
  EXPECT_TRUE(service->unregister_hot_key(ctrl_shift_v));
  EXPECT_FALSE(service->unregister_hot_key(ctrl_shift_v));
}

TEST(WindowSystemHotKeys, EachPressOfTheCombinationArrivesOnce) {
  HeardEvents heard;
  auto service = heard.start();
  ASSERT_TRUE(service->register_hot_key(ctrl_shift_v));
  KeyWindow front;
  // Wine delivers a held combination's repeats in spite of MOD_NOREPEAT, so only separate presses are tried.
  send_keys({{VK_CONTROL, true}, {VK_SHIFT, true}, {0x56, true}, {0x56, false}, {VK_SHIFT, false},
             {VK_CONTROL, false}});
  // Ctrl+V alone is not the combination.
  send_keys({{VK_CONTROL, true}, {0x56, true}, {0x56, false}, {VK_CONTROL, false}});
  send_keys({{VK_CONTROL, true}, {VK_SHIFT, true}, {0x56, true}, {0x56, false}, {VK_SHIFT, false},
             {VK_CONTROL, false}});
  ASSERT_TRUE(pump_until([&] { return heard.count() >= 2; }));
  // The callback may still run, so the events are read under the lock. Being declared after the
  // service, the lock is released before the service is destroyed.
  std::lock_guard lock(heard.mutex);
  ASSERT_EQ(heard.events.size(), 2U);
  for (const platform::HotKeyEvent& event : heard.events) {
    EXPECT_EQ(event.hotkey_id, ctrl_shift_v.hotkey_id);
    EXPECT_EQ(event.state, platform::HotKeyState::Pressed);
  }
}

TEST(WindowSystemPasteKeys, ControlVReachesTheFocusedWindowInOrder) {
  KeyWindow front;
  // SendInput goes to whichever window has the focus, so the keystroke must wait until this one is
  // in front.
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == front.get(); }));
  // The injector comes from a factory, and the sleep is replaced by one that does nothing, so the
  // keystroke's pauses take no time here.
  const auto sent = platform::paste_keystroke_task(
      []() -> velmoranth_core::util::Result<std::unique_ptr<platform::KeyInjector>> {
        return std::unique_ptr<platform::KeyInjector>(std::make_unique<windows::WindowsKeyInjector>());
      },
      platform::PasteTiming{.sleep = [](std::chrono::milliseconds) {}});
  ASSERT_TRUE(sent) << sent.error().full();
  ASSERT_TRUE(pump_until([&] { return front.keys.size() >= 4; }));
  // Control goes down first and up last, so that V is pressed and released while it is held.
  EXPECT_EQ(front.keys, (std::vector<std::string>{"down 17", "down 86", "up 86", "up 17"}));
  // The high bit means the key is down now; Control must not stay held after the paste.
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
}

TEST(WindowSystemMonitors, TheCursorIsOnTheWholeMonitorItPointsAt) {
  windows::WindowsPointerMonitors screens;
  ASSERT_NE(SetCursorPos(100, 120), FALSE);
  const auto cursor = screens.cursor_position();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->x, 100);
  EXPECT_EQ(cursor->y, 120);
  // The whole screen of the display the tests run on, not its work area.
  EXPECT_EQ(screens.monitor_at(*cursor),
            (platform::MonitorArea{0, 0, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                                   static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))}));
  // A point outside the screen gives no monitor, not the nearest one.
  EXPECT_EQ(screens.monitor_at({-5000, -5000}), std::nullopt);
}

}  // namespace
