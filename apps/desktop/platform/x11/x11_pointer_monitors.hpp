#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/pointer_monitors.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// The pointer in root coordinates and the RandR monitors (the whole monitor), over a connection of its own.
// Calls take turns on the connection. Without RandR 1.5 the server names no monitor: the pointer is still
// known, no point lies on a monitor.
class X11PointerMonitors final : public PointerMonitors {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable).
  static velmoranth_core::util::Result<std::unique_ptr<X11PointerMonitors>> open(const std::string& display);
  ~X11PointerMonitors() override;
  X11PointerMonitors(const X11PointerMonitors&) = delete;
  X11PointerMonitors& operator=(const X11PointerMonitors&) = delete;

  std::optional<ScreenPoint> cursor_position() override;
  std::optional<MonitorArea> monitor_at(ScreenPoint point) override;

 private:
  X11PointerMonitors() = default;

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  bool lists_monitors_ = false;
};

}  // namespace velmoranth_desktop_lib::platform::x11
