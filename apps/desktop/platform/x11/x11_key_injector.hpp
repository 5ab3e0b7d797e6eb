#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/key_injector.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// Key presses through the XTest extension, over a connection of its own: Control is the keycode of
// Control_L, V the keycode that yields the keysym v in the current mapping.
class X11KeyInjector final : public KeyInjector {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable); fails without XTest or when no key
  // yields Control_L or v, before any key is pressed.
  static velmoranth_core::util::Result<std::unique_ptr<X11KeyInjector>> open(const std::string& display);
  ~X11KeyInjector() override;
  X11KeyInjector(const X11KeyInjector&) = delete;
  X11KeyInjector& operator=(const X11KeyInjector&) = delete;

  velmoranth_core::util::Status press(InjectedKey key) override;
  velmoranth_core::util::Status release(InjectedKey key) override;
  bool other_modifiers_held() override;

 private:
  X11KeyInjector() = default;
  velmoranth_core::util::Status send(std::uint8_t type, InjectedKey key);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_keycode_t control_ = 0;
  xcb_keycode_t v_ = 0;
  // The keys of Alt, Shift and Super (Meta counts as Alt).
  std::vector<xcb_keycode_t> modifier_keys_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
