#pragma once

// The X property reads the window tests share: an atom by its name, whether a window has a property, and a
// property that lists windows (the manager's client list, say).

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace velmoranth_test {

inline xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

inline bool has_property(xcb_connection_t* connection, xcb_window_t window, std::string_view name) {
  auto* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, window, intern_atom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
      nullptr);
  const bool present = reply != nullptr && reply->type != XCB_ATOM_NONE;
  std::free(reply);
  return present;
}

inline std::vector<xcb_window_t> window_list(xcb_connection_t* connection, xcb_window_t window,
                                             std::string_view name) {
  auto* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, window, intern_atom(connection, name), XCB_ATOM_WINDOW, 0, 1024),
      nullptr);
  std::vector<xcb_window_t> found;
  if (reply != nullptr && reply->format == 32) {
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    found.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return found;
}

}  // namespace velmoranth_test
