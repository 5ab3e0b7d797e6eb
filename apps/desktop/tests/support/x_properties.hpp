#pragma once

// The X reads the window tests share: an atom by its name, whether a window has a property, a property that
// lists windows (the manager's client list, say), and a wait that asks again after each event.

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "support/x_session.hpp"

namespace velmoranth_test {

// With `only_if_exists`, none unless some client of the server made the name already.
inline xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name,
                              bool only_if_exists = false) {
  auto* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, only_if_exists, static_cast<std::uint16_t>(name.size()), name.data()),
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

// Waits until `done` holds, asking again after each event on `connection` and at least every 20 ms.
inline bool wait_for_x(xcb_connection_t* connection, const std::function<bool()>& done) {
  const auto deadline = TestClock::now() + hang_limit;
  for (;;) {
    if (done()) return true;
    if (TestClock::now() >= deadline) return false;
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    ::poll(&readable, 1, 20);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  }
}

}  // namespace velmoranth_test
