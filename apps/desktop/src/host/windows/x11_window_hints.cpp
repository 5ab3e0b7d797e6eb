/*
 * Writes a window's hints as X properties straight over the XCB connection, and asks the X server
 * whether a compositor is running. Both jobs turn property and selection names into atoms through
 * one helper, which waits for the server's reply at each call. The state atoms are merged with
 * those the window already holds, while the other properties are replaced or deleted outright.
 */
#include "host/windows/x11_window_hints.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmoranth_desktop_lib::host {

namespace {

// Passes 0 for only-if-exists, so the server makes an atom it does not know yet; a failed request
// yields XCB_ATOM_NONE. XCB replies are malloc'd, hence std::free.
xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

void apply_x11_window_hints(xcb_connection_t* connection, xcb_window_t window, const X11WindowHints& hints) {
  if (hints.all_workspaces) {
    // The window manager specification reserves this value for "on all desktops".
    const std::uint32_t every_desktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, intern(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &every_desktop);
  }

  std::vector<xcb_atom_t> wanted;
  if (hints.skip_taskbar) {
    wanted.push_back(intern(connection, "_NET_WM_STATE_SKIP_TASKBAR"));
    wanted.push_back(intern(connection, "_NET_WM_STATE_SKIP_PAGER"));
  }
  if (hints.all_workspaces) wanted.push_back(intern(connection, "_NET_WM_STATE_STICKY"));
  if (hints.above) wanted.push_back(intern(connection, "_NET_WM_STATE_ABOVE"));
  if (!wanted.empty()) {
    // Merged into what the property holds, as Qt merges its own states into it when it maps the window.
    const xcb_atom_t state = intern(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states;
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // A window without the property answers with format 0 and no type, so the list starts empty.
    if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      // The length is in bytes and an atom takes four: 12 bytes make 3 atoms.
      states.assign(held, held + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    for (const xcb_atom_t atom : wanted) {
      // Skipping atoms already held keeps repeated calls from growing the list.
      if (std::find(states.begin(), states.end(), atom) == states.end()) states.push_back(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
  }

  if (!hints.theme_variant.empty()) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, intern(connection, "_GTK_THEME_VARIANT"),
                        intern(connection, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(hints.theme_variant.size()), hints.theme_variant.data());
  } else {
    xcb_delete_property(connection, window, intern(connection, "_GTK_THEME_VARIANT"));
  }
  // XCB only queues the property changes; the flush sends them out.
  xcb_flush(connection);
}

bool compositor_present(xcb_connection_t* connection) {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  // Reads DISPLAY: ":0.1" gives screen 1 and so the selection _NET_WM_CM_S1; a name that cannot be
  // parsed falls back to screen 0.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  auto* reply = xcb_get_selection_owner_reply(
      connection,
      xcb_get_selection_owner(connection, intern(connection, "_NET_WM_CM_S" + std::to_string(screen))),
      nullptr);
  const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

}  // namespace velmoranth_desktop_lib::host
