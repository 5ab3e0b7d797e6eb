#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace velmoranth_desktop_lib::host {

// What a window asks of the X window manager beyond what Qt sets itself. Window managers read these when
// the window is mapped and drop them when it is withdrawn, so they are written before every show.
struct X11WindowHints {
  // No taskbar or pager entry.
  bool skip_taskbar = false;
  // On every workspace.
  bool all_workspaces = false;
  // Above other windows.
  bool above = false;
  // The theme variant that window managers draw the frame in ("dark", "light"); empty for the system's,
  // which removes the property.
  std::string_view theme_variant;
};

void apply_x11_window_hints(xcb_connection_t* connection, xcb_window_t window, const X11WindowHints& hints);

// Whether a compositing manager owns the default screen's _NET_WM_CM_Sn selection: without one, what a
// window leaves transparent shows black.
bool compositor_present(xcb_connection_t* connection);

}  // namespace velmoranth_desktop_lib::host
