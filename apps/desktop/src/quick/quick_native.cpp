/*
 * Wires the quick window to X11 once and returns the three handles the rest of the program uses.
 * The hot-key handler and the hide function share one `QuickShellParts`, so the objects behind the
 * shell's references live as long as either closure does. A hot-key event is turned back into a
 * `HotKeyDesc` and passed to `on_quick_shortcut`, while the paste function needs only its own copy
 * of the display name.
 */
#include "quick/quick_native.hpp"

#include "platform/paste_keystroke.hpp"
#include "platform/x11/x11_hot_key_service.hpp"
#include "platform/x11/x11_key_injector.hpp"
#include "platform/x11/x11_pointer_monitors.hpp"
#include "quick/quick_window.hpp"

namespace velmoranth_desktop_lib::quick {

namespace util = velmoranth_core::util;

namespace {

// What the handlers hold on to for the life of the process.
struct QuickShellParts {
  // Declared before `shell`, which refers to this and to `screens`: members are destroyed in
  // reverse order, so the shell goes first.
  std::shared_ptr<velmoranth_core::apps::WindowSystem> window_system;
  std::unique_ptr<platform::PointerMonitors> screens;
  std::unique_ptr<QuickWindowShell> shell;
};

// The hot key a service reports by its id: the id holds the modifiers and the key.
HotKeyDesc hot_key_of_id(std::uint32_t hotkey_id) {
  // Reverses the packing of quick_presets.cpp: 0x02080028 gives modifiers 0x208 and key 40. All
  // three fields must match, since the handler compares the whole value with the registered one.
  return HotKeyDesc{.modifiers = hotkey_id >> 16,
                    .hotkey_id = hotkey_id,
                    .key_code = static_cast<std::uint8_t>(hotkey_id & 0xff)};
}

}  // namespace

util::Result<QuickNative> start_quick_native(QuickNativeParts parts) {
  auto held = std::make_shared<QuickShellParts>();
  held->window_system = std::move(parts.window_system);
  auto screens = platform::x11::X11PointerMonitors::open(parts.display);
  if (!screens) return std::move(screens).error().context("the quick window cannot find the monitors");
  held->screens = std::move(*screens);
  EventBus& events = parts.events;
  // Built last, because it binds references to the two objects `held` already owns.
  held->shell = std::make_unique<QuickWindowShell>(QuickWindowShell{
      .quick = parts.quick,
      .windows = parts.windows,
      .window_system = *held->window_system,
      .screens = *held->screens,
      .native_window = std::move(parts.native_window),
      .emit_to_all = [&events](std::string_view name, std::string_view payload) {
        events.emit(name, std::string(payload));
      }});

  auto hot_keys = platform::x11::X11HotKeyService::start(
      parts.display,
      [held](const platform::HotKeyEvent& event) {
        on_quick_shortcut(*held->shell, hot_key_of_id(event.hotkey_id), event);
      },
      std::move(parts.post));
  if (!hot_keys) return std::move(hot_keys).error().context("the global shortcut cannot be used");

  // Holds the display by value, as `parts` is gone when this runs. The injector is opened through
  // the callback, so a failure to open it surfaces with the paste and not at startup.
  auto paste = [display = parts.display]() -> util::Status {
    return platform::paste_keystroke_task(
        [&display]() -> util::Result<std::unique_ptr<platform::KeyInjector>> {
          VM_TRY(auto injector, platform::x11::X11KeyInjector::open(display));
          return std::unique_ptr<platform::KeyInjector>(std::move(injector));
        },
        platform::default_paste_timing());
  };
  return QuickNative{.hot_keys = std::shared_ptr<platform::HotKeyService>(std::move(*hot_keys)),
                     .hide_quick_window = [held] { hide_quick_window(*held->shell); },
                     .paste_keystroke = std::move(paste)};
}

}  // namespace velmoranth_desktop_lib::quick
