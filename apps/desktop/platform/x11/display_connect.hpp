#pragma once

#include <xcb/xcb.h>

#include <string>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

struct DisplayConnection {
  xcb_connection_t* connection = nullptr;
  // The root window of the display's screen.
  xcb_window_t root = XCB_WINDOW_NONE;
};

// Connects to `display` (empty: the DISPLAY environment variable); the caller disconnects.
velmoranth_core::util::Result<DisplayConnection> connect_display(const std::string& display);

}  // namespace velmoranth_desktop_lib::platform::x11
