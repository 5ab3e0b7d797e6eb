#pragma once

#include <cstdint>
#include <optional>

namespace velmoranth_desktop_lib::platform {

// A point of the screen in physical pixels; the origin is the system's, so either part can be negative.
struct ScreenPoint {
  double x = 0;
  double y = 0;
};

// A whole monitor (not its work area) in physical pixels.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// The mouse cursor and the monitors. Any thread may call; nothing when the system does not answer.
class PointerMonitors {
 public:
  virtual ~PointerMonitors() = default;

  virtual std::optional<ScreenPoint> cursor_position() = 0;
  // The monitor that contains `point`; nothing when none does.
  virtual std::optional<MonitorArea> monitor_at(ScreenPoint point) = 0;
};

// Whether `point` lies on `monitor` (its left and top edges in, its right and bottom edges out).
inline bool monitor_contains(const MonitorArea& monitor, ScreenPoint point) {
  return point.x >= monitor.x && point.y >= monitor.y &&
         point.x < static_cast<double>(monitor.x) + monitor.width &&
         point.y < static_cast<double>(monitor.y) + monitor.height;
}

}  // namespace velmoranth_desktop_lib::platform
