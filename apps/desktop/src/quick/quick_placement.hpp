#pragma once

#include "app/window_service.hpp"
#include "platform/pointer_monitors.hpp"

namespace velmoranth_desktop_lib::quick {

// Where the quick window opens on a monitor: centred across, its top a third of the free height down. In
// signed 32-bit arithmetic truncating toward zero, so a window larger than the monitor starts left of and
// above its origin.
PhysicalPosition quick_window_position(const platform::MonitorArea& monitor, PhysicalSize window);

}  // namespace velmoranth_desktop_lib::quick
