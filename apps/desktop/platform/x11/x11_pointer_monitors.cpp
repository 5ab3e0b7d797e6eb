/*
 * Answers where the pointer is and which monitor covers a point by blocking round trips to the X
 * server. The factory connects, then probes RandR once, and the stored answer decides whether
 * monitor queries are sent at all. A mutex covers the request and reply of each query, and a
 * missing reply becomes an empty result.
 */
#include "platform/x11/x11_pointer_monitors.hpp"

#include <xcb/randr.h>

#include <cstdlib>

#include "platform/x11/display_connect.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

// RandR 1.5 lists monitors. A request of an extension the server lacks would close the connection, so its
// presence is asked first.
bool lists_monitors(xcb_connection_t* connection) {
  // The extension data is cached by xcb and belongs to the connection, so it is not freed, unlike
  // the version reply below.
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
  if (randr == nullptr || randr->present == 0) return false;
  auto* version =
      xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr);
  const bool monitors = version != nullptr && (version->major_version > 1 || version->minor_version >= 5);
  std::free(version);
  return monitors;
}

}  // namespace

util::Result<std::unique_ptr<X11PointerMonitors>> X11PointerMonitors::open(const std::string& display) {
  std::unique_ptr<X11PointerMonitors> screens(new X11PointerMonitors());
  VM_TRY(const DisplayConnection connected, connect_display(display));
  // Ownership passes to the object before the probe, so its destructor closes the connection from
  // here on. After a failed connect the field is still null and nothing is closed.
  screens->connection_ = connected.connection;
  screens->root_ = connected.root;
  screens->lists_monitors_ = lists_monitors(connected.connection);
  return screens;
}

X11PointerMonitors::~X11PointerMonitors() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

std::optional<ScreenPoint> X11PointerMonitors::cursor_position() {
  std::lock_guard lock(mutex_);
  auto* pointer = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
  if (pointer == nullptr) return std::nullopt;
  const ScreenPoint point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
  std::free(pointer);
  return point;
}

std::optional<MonitorArea> X11PointerMonitors::monitor_at(ScreenPoint point) {
  // Read without the lock, as the flag is written only in open, before the object is handed out.
  if (!lists_monitors_) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto* reply = xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<MonitorArea> found;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    // The fields are copied out because the iterator points into the reply, which is freed after
    // the loop. Where monitors overlap, the first one listed wins.
    const MonitorArea monitor{it.data->x, it.data->y, it.data->width, it.data->height};
    if (monitor_contains(monitor, point)) {
      found = monitor;
      break;
    }
  }
  std::free(reply);
  return found;
}

}  // namespace velmoranth_desktop_lib::platform::x11
