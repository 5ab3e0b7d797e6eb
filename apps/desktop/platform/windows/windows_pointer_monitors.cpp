/*
 * Answers where the cursor is and which monitor covers a point, both in virtual screen
 * coordinates, which are negative left of or above the primary monitor.
 */
#include "platform/windows/windows_pointer_monitors.hpp"

#include <windows.h>

#include <cmath>

namespace velmoranth_desktop_lib::platform::windows {

std::optional<ScreenPoint> WindowsPointerMonitors::cursor_position() {
  POINT point;
  if (GetCursorPos(&point) == FALSE) return std::nullopt;
  return ScreenPoint{static_cast<double>(point.x), static_cast<double>(point.y)};
}

std::optional<MonitorArea> WindowsPointerMonitors::monitor_at(ScreenPoint point) {
  // Rounds down because a plain cast goes toward zero: -0.5 must become -1, not 0 on the
  // neighbouring monitor.
  const POINT at{static_cast<LONG>(std::floor(point.x)), static_cast<LONG>(std::floor(point.y))};
  HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONULL);
  if (monitor == nullptr) return std::nullopt;
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is set.
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info) == FALSE) return std::nullopt;
  const RECT& area = info.rcMonitor;
  return MonitorArea{area.left, area.top, static_cast<std::uint32_t>(area.right - area.left),
                     static_cast<std::uint32_t>(area.bottom - area.top)};
}

}  // namespace velmoranth_desktop_lib::platform::windows
