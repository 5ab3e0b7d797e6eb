#include "quick/quick_window.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "quick/quick_placement.hpp"

namespace velmoranth_desktop_lib::quick {

namespace {

void place(const QuickWindowShell& shell) {
  const std::optional<platform::ScreenPoint> cursor = shell.screens.cursor_position();
  auto size = shell.windows.outer_size(quick_window_label);
  if (!cursor || !size) return;
  const std::optional<platform::MonitorArea> monitor = shell.screens.monitor_at(*cursor);
  if (!monitor) return;
  static_cast<void>(shell.windows.set_outer_position(quick_window_label, quick_window_position(*monitor, *size)));
}

void open(const QuickWindowShell& shell, std::uint32_t timestamp) {
  // Counted before anything is shown: from here on, a hide the page sent for the last showing is one for an
  // earlier showing.
  const std::uint64_t showing = shell.quick.showing.with([](std::uint64_t& count) { return ++count; });
  const velmoranth_core::apps::WindowHandle front = shell.window_system.foreground();
  shell.quick.prev_foreground.with([&](std::uintptr_t& remembered) { remembered = static_cast<std::uintptr_t>(front); });
  place(shell);
  static_cast<void>(shell.windows.show(quick_window_label));
  static_cast<void>(shell.windows.set_focus(quick_window_label));
  // A window manager may refuse the toolkit's own request as focus stealing; one with the key press's time
  // is the user's own.
  if (const velmoranth_core::apps::WindowHandle own = shell.native_window(quick_window_label); own != 0) {
    static_cast<void>(shell.window_system.activate(own, timestamp));
  }
  shell.emit_to_all("quick-open", std::to_string(showing));
}

}  // namespace

void on_quick_shortcut(const QuickWindowShell& shell, const HotKeyDesc& fired, const platform::HotKeyEvent& event) {
  if (event.state == platform::HotKeyState::Released) return;
  const bool ours = shell.quick.shortcut.with([&](const std::optional<HotKeyDesc>& registered) {
    return registered && *registered == fired;
  });
  if (!ours) return;
  auto visible = shell.windows.is_visible(quick_window_label);
  if (visible && *visible) {
    hide_quick_window(shell);
    return;
  }
  open(shell, event.timestamp);
}

void hide_quick_window(const QuickWindowShell& shell) {
  static_cast<void>(shell.windows.hide(quick_window_label));
  const std::uintptr_t remembered =
      shell.quick.prev_foreground.with([](const std::uintptr_t& value) { return value; });
  if (remembered != 0) static_cast<void>(shell.window_system.activate(remembered, 0));
}

}  // namespace velmoranth_desktop_lib::quick
