/*
 * Opens an X connection and finds the root window of the screen that the display string selects.
 */
#include "platform/x11/display_connect.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

util::Result<DisplayConnection> connect_display(const std::string& display) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  // xcb_connect returns an object even on failure, and that too must be disconnected.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return util::Error(util::ErrorKind::Other, "cannot connect to the X display");
  }
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // A display of ":0.1" gives screen number 1, hence one step.
  for (int skipped = 0; skipped < screen_number && screen.rem > 0; ++skipped) xcb_screen_next(&screen);
  return DisplayConnection{connection, screen.data->root};
}

}  // namespace velmoranth_desktop_lib::platform::x11
