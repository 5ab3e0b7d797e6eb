#include "host/windows/qt_windows.hpp"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWindow>

#include "host/process/main_thread.hpp"

namespace velmoranth_desktop_lib::host {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

namespace {

Error no_window(std::string_view label) {
  return Error(ErrorKind::NotFound, "no window " + std::string(label));
}

int physical(int logical, qreal ratio) { return static_cast<int>(logical * ratio); }

// Qt keeps each screen's origin in physical pixels and scales only what lies beyond it, so a position maps
// around the origin of the screen it is on, not around (0, 0).
QRect physical_area(const QScreen& screen) {
  const QRect area = screen.geometry();
  const qreal ratio = screen.devicePixelRatio();
  return {area.topLeft(), QSize(physical(area.width(), ratio), physical(area.height(), ratio))};
}

int logical_around(int origin, int physical_offset, qreal ratio) {
  return origin + static_cast<int>(physical_offset / ratio);
}

// The frame the window manager keeps around the window, in logical pixels; none while the window is hidden,
// as the manager takes the frame away when it unmaps the window. The native window reads it anew after each
// change the manager announces, whereas the widget's own copy is taken only at moves and resizes and can
// hold a frame the manager was still building or taking down until the next move.
QMargins frame_margins(const WebWindow& window) {
  const QWindow* handle = window.windowHandle();
  if (!window.isVisible() || handle == nullptr) return {};
  return handle->frameMargins();
}

QRect outer_geometry(const WebWindow& window) {
  return window.geometry().marginsAdded(frame_margins(window));
}

// The screen a window of `size` at `position` goes to: Qt picks the one under the window's centre, so the
// position is converted for that one; else the window's own screen.
const QScreen* screen_under(const QWidget& window, QPoint position, QSize size) {
  const QPoint centre = position + QPoint(size.width() / 2, size.height() / 2);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (physical_area(*screen).contains(centre)) return screen;
  }
  return window.screen();
}

}  // namespace

void QtWindowService::add(WebWindow* window) { windows_.emplace(window->label(), window); }

WebWindow* QtWindowService::find(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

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
  return ask_main_thread<T>([window, &read] { return read(*window); });
}

Status QtWindowService::unminimize(std::string_view label) {
  return request(
      label, [](WebWindow& window) { window.setWindowState(window.windowState() & ~Qt::WindowMinimized); });
}

Status QtWindowService::show(std::string_view label) {
  return request(label, [](WebWindow& window) { window.show_window(); });
}

Status QtWindowService::set_focus(std::string_view label) {
  return request(label, [](WebWindow& window) {
    window.raise();
    // A window that is still to be mapped is focused by the window manager as it maps it. Asked now, Qt
    // would ask again once the map is done, after the window already showed: a minimise the user made
    // in between would be undone.
    if (const QWindow* handle = window.windowHandle(); handle != nullptr && handle->isExposed()) {
      window.activateWindow();
    }
  });
}

Status QtWindowService::hide(std::string_view label) {
  return request(label, [](WebWindow& window) { window.hide(); });
}

Status QtWindowService::set_outer_position(std::string_view label, PhysicalPosition position) {
  return request(label, [position](WebWindow& window) {
    const QPoint target(position.x, position.y);
    const qreal own_ratio = window.devicePixelRatioF();
    const QRect outer = outer_geometry(window);
    const QSize size(physical(outer.width(), own_ratio), physical(outer.height(), own_ratio));
    const QScreen* screen = screen_under(window, target, size);
    if (screen == nullptr) return;
    // Logical pixels are whole: at a fractional ratio the window may land up to a pixel before the spot.
    const QPoint origin = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    const QPoint frame_corner(logical_around(origin.x(), target.x() - origin.x(), ratio),
                              logical_around(origin.y(), target.y() - origin.y(), ratio));
    // Placed by its own area: a move places the frame by the widget's copy of it.
    const QMargins frame = frame_margins(window);
    window.setGeometry(QRect(frame_corner + QPoint(frame.left(), frame.top()), window.size()));
  });
}

Result<bool> QtWindowService::is_visible(std::string_view label) {
  return query<bool>(label, [](WebWindow& window) { return window.isVisible(); });
}

Result<bool> QtWindowService::is_focused(std::string_view label) {
  return query<bool>(label, [](WebWindow& window) { return window.isActiveWindow(); });
}

Result<PhysicalSize> QtWindowService::outer_size(std::string_view label) {
  return query<PhysicalSize>(label, [](WebWindow& window) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect frame = outer_geometry(window);
    return PhysicalSize{physical(frame.width(), ratio), physical(frame.height(), ratio)};
  });
}

Result<PhysicalPosition> QtWindowService::outer_position(std::string_view label) {
  return query<PhysicalPosition>(label, [](WebWindow& window) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect frame = outer_geometry(window);
    const QPoint origin = window.screen() != nullptr ? window.screen()->geometry().topLeft() : QPoint();
    return PhysicalPosition{origin.x() + physical(frame.x() - origin.x(), ratio),
                            origin.y() + physical(frame.y() - origin.y(), ratio)};
  });
}

velmoranth_core::apps::WindowHandle QtWindowService::native_window(std::string_view label) {
  return query<velmoranth_core::apps::WindowHandle>(
             label, [](WebWindow& window) { return static_cast<velmoranth_core::apps::WindowHandle>(window.winId()); })
      .value_or(0);
}

}  // namespace velmoranth_desktop_lib::host
