/*
 * Carries window operations, named by label, over to the main thread. Commands go through request,
 * which reports whether the label is known and leaves the action to run_on_main_thread; questions
 * go through query, which returns what ask_main_thread brings back. Sizes and positions cross this
 * boundary in physical pixels, while Qt's widgets count in logical ones, so they are converted
 * with the window's own device pixel ratio on the way.
 */
#include "host/qt_windows.hpp"

#include "host/main_thread.hpp"

namespace velmoranth_desktop_lib::host {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

namespace {

Error no_window(std::string_view label) {
  return Error(ErrorKind::NotFound, "no window " + std::string(label));
}

// The cast drops the fraction: 333 logical pixels at a ratio of 1.5 are 499.5, given as 499.
int physical(int logical, qreal ratio) { return static_cast<int>(logical * ratio); }

}  // namespace

void QtWindowService::add(WebWindow* window) { windows_.emplace(window->label(), window); }

WebWindow* QtWindowService::find(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

// Success means only that the label was found and the action handed over, not that it has had its
// effect. The lookup runs on the caller's thread, and the action keeps a bare pointer, so the
// window must live until the action has run.
Status QtWindowService::request(std::string_view label, std::function<void(WebWindow&)> action) {
  WebWindow* window = find(label);
  if (window == nullptr) return no_window(label);
  run_on_main_thread([window, action = std::move(action)] { action(*window); });
  return {};
}

template <typename T>
Result<T> QtWindowService::query(std::string_view label, std::function<T(WebWindow&)> read) {
  WebWindow* window = find(label);
  if (window == nullptr) return no_window(label);
  // `read` is captured by reference, so it must be run before this call returns.
  return ask_main_thread<T>([window, &read] { return read(*window); });
}

Status QtWindowService::unminimize(std::string_view label) {
  // Only the minimized bit is cleared, so a maximized window comes back maximized.
  return request(
      label, [](WebWindow& window) { window.setWindowState(window.windowState() & ~Qt::WindowMinimized); });
}

Status QtWindowService::show(std::string_view label) {
  return request(label, [](WebWindow& window) { window.show_window(); });
}

Status QtWindowService::set_focus(std::string_view label) {
  return request(label, [](WebWindow& window) {
    window.raise();
    window.activateWindow();
  });
}

Status QtWindowService::hide(std::string_view label) {
  return request(label, [](WebWindow& window) { window.hide(); });
}

Status QtWindowService::set_outer_position(std::string_view label, PhysicalPosition position) {
  return request(label, [position](WebWindow& window) {
    // The reverse of outer_position, also cut to whole pixels: x = 301 at a ratio of 1.5 moves to
    // 200, which reads back as 300.
    const qreal ratio = window.devicePixelRatioF();
    window.move(static_cast<int>(position.x / ratio), static_cast<int>(position.y / ratio));
  });
}

Result<bool> QtWindowService::is_visible(std::string_view label) {
  return query<bool>(label, [](WebWindow& window) { return window.isVisible(); });
}

Result<PhysicalSize> QtWindowService::outer_size(std::string_view label) {
  return query<PhysicalSize>(label, [](WebWindow& window) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect frame = window.frameGeometry();
    return PhysicalSize{physical(frame.width(), ratio), physical(frame.height(), ratio)};
  });
}

Result<PhysicalPosition> QtWindowService::outer_position(std::string_view label) {
  return query<PhysicalPosition>(label, [](WebWindow& window) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect frame = window.frameGeometry();
    return PhysicalPosition{physical(frame.x(), ratio), physical(frame.y(), ratio)};
  });
}

// Zero stands for no handle, as for an unknown label.
velmoranth_core::apps::WindowHandle QtWindowService::native_window(std::string_view label) {
  return query<velmoranth_core::apps::WindowHandle>(
             label, [](WebWindow& window) { return static_cast<velmoranth_core::apps::WindowHandle>(window.winId()); })
      .value_or(0);
}

}  // namespace velmoranth_desktop_lib::host
