/*
 * Opens a trial connection to the X server that DISPLAY names and closes it again, keeping only
 * whether it worked.
 */
#include "startup/x_display.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace velmoranth_desktop_lib::startup {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;

velmoranth_core::util::Status check_x_display() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return Error(ErrorKind::NotFound,
                 "no X display: DISPLAY is not set, and Velmoranth needs an X11 session");
  }
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  // xcb_connect returns an object even when it fails, so it is released on both paths, after its
  // error state was read.
  xcb_disconnect(connection);
  if (!reached) {
    return Error(ErrorKind::NotFound, "cannot connect to the X display " + std::string(display) +
                                          ": Velmoranth needs an X11 session");
  }
  return {};
}

}  // namespace velmoranth_desktop_lib::startup
