#pragma once

// The quick window's native side on this system, put together once by the shell: the global hot keys with
// the shortcut handler installed, the cursor and monitors it places the window by, and the paste keystroke.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/window_service.hpp"
#include "apps/window_system.hpp"
#include "events/event_bus.hpp"
#include "platform/hot_key_service.hpp"
#include "quick/quick_state.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::quick {

struct QuickNativeParts {
  QuickState& quick;
  WindowService& windows;
  std::shared_ptr<velmoranth_core::apps::WindowSystem> window_system;
  // The window system's handle of an application window, by label; 0 when it has none.
  std::function<velmoranth_core::apps::WindowHandle(std::string_view label)> native_window;
  EventBus& events;
  // Hot-key events reach the shortcut handler through it, on the main thread.
  platform::MainThreadPost post;
  // The X display (empty: the DISPLAY environment variable).
  std::string display;
};

struct QuickNative {
  // Registered into by `register_quick_shortcut`; every event goes to `on_quick_shortcut`.
  std::shared_ptr<platform::HotKeyService> hot_keys;
  // For the commands' context and the window-event handler: any thread may call them.
  std::function<void()> hide_quick_window;
  std::function<velmoranth_core::util::Status()> paste_keystroke;
};

// Fails when the display or its hot keys cannot be had; without monitors the window opens where it was.
velmoranth_core::util::Result<QuickNative> start_quick_native(QuickNativeParts parts);

}  // namespace velmoranth_desktop_lib::quick
