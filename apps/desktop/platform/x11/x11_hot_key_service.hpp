#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hot_key_service.hpp"
#include "platform/x11/hot_key_grabs.hpp"
#include "platform/x11/keyboard_map.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// System-wide hot keys as passive key grabs on the root window, over a connection and a thread of its own.
// A grab another client holds (BadAccess on any variant) makes the hot key taken, and the variants already
// grabbed are let go. A change of the keyboard or modifier mapping grabs every hot key anew. Autorepeat is
// told apart through XKB's detectable autorepeat: a hot key held down reports one press, and its release.
class X11HotKeyService final : public HotKeyService {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable). Events reach `handler` through `post`.
  static velmoranth_core::util::Result<std::unique_ptr<X11HotKeyService>> start(const std::string& display,
                                                                                HotKeyHandler handler,
                                                                                MainThreadPost post);
  ~X11HotKeyService() override;
  X11HotKeyService(const X11HotKeyService&) = delete;
  X11HotKeyService& operator=(const X11HotKeyService&) = delete;

  velmoranth_core::util::Status register_hot_key(const quick::HotKeyDesc& hot_key) override;
  velmoranth_core::util::Status unregister_hot_key(const quick::HotKeyDesc& hot_key) override;

  // Whether the server reports held keys as repeated presses without releases.
  bool detectable_autorepeat() const { return detectable_autorepeat_; }

 private:
  struct Registration {
    quick::HotKeyDesc hot_key;
    std::uint16_t modifiers = 0;
    std::vector<KeyGrab> grabs;
    // Pressed and not yet released: later presses are the key's autorepeat.
    bool held = false;
  };

  X11HotKeyService(HotKeyHandler handler, MainThreadPost post);
  // Both called with mutex_ held.
  velmoranth_core::util::Result<Registration> grab(const quick::HotKeyDesc& hot_key);
  void ungrab(const std::vector<KeyGrab>& grabs);
  void run();
  void on_key(const xcb_key_press_event_t& event, bool pressed);
  void renew_grabs();
  // Lets the event thread see events that another thread's reply wait has queued.
  void wake();

  const HotKeyHandler handler_;
  const MainThreadPost post_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  bool detectable_autorepeat_ = false;
  std::uint8_t xkb_first_event_ = 0;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::mutex mutex_;
  KeyboardMap map_;
  std::vector<Registration> registrations_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
