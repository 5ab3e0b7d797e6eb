#pragma once

#include "platform/pointer_monitors.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// The cursor and the monitors of the virtual screen (the whole monitor, not its work area).
class WindowsPointerMonitors final : public PointerMonitors {
 public:
  std::optional<ScreenPoint> cursor_position() override;
  std::optional<MonitorArea> monitor_at(ScreenPoint point) override;
};

}  // namespace velmoranth_desktop_lib::platform::windows
