#pragma once

#include "platform/key_injector.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// Key presses through SendInput with the virtual keys themselves (Control 0x11, V 0x56), not looked up
// through the keyboard layout.
class WindowsKeyInjector final : public KeyInjector {
 public:
  velmoranth_core::util::Status press(InjectedKey key) override;
  velmoranth_core::util::Status release(InjectedKey key) override;
  // Alt, Shift or either Windows key down, as GetAsyncKeyState tells.
  bool other_modifiers_held() override;
};

}  // namespace velmoranth_desktop_lib::platform::windows
