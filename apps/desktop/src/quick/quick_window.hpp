#pragma once

// The quick-paste window's native life: the shortcut toggles it over the application in front, and hiding
// it hands the foreground back to that application.

#include <functional>
#include <string_view>

#include "app/window_service.hpp"
#include "apps/window_system.hpp"
#include "platform/hot_key_service.hpp"
#include "platform/pointer_monitors.hpp"
#include "quick/quick_state.hpp"

namespace velmoranth_desktop_lib::quick {

// What the quick window's handlers reach. Made once by the shell; every part lives as long as the process.
struct QuickWindowShell {
  QuickState& quick;
  WindowService& windows;
  velmoranth_core::apps::WindowSystem& window_system;
  platform::PointerMonitors& screens;
  // The window system's handle of an application window, by label; 0 when it has none.
  std::function<velmoranth_core::apps::WindowHandle(std::string_view label)> native_window;
  // Sends an event with this JSON payload to every page.
  std::function<void(std::string_view name, std::string_view payload)> emit_to_all;
};

// The handler of every hot-key event: a press of the registered quick shortcut hides the shown quick window,
// or remembers the window in front, counts a new showing, and then places, shows and focuses the quick
// window and tells the page the showing's number ("quick-open"). Releases and other hot keys do nothing;
// window failures are dropped.
void on_quick_shortcut(const QuickWindowShell& shell, const HotKeyDesc& fired, const platform::HotKeyEvent& event);

// Hides the quick window and gives the foreground back to the window remembered at its opening (none when
// nothing was in front). Never fails; hiding an already hidden window is harmless.
void hide_quick_window(const QuickWindowShell& shell);

}  // namespace velmoranth_desktop_lib::quick
