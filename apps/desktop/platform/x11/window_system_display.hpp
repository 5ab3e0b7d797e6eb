#pragma once

// One X connection of the window system, with the atoms it needs, and replies awaited against deadlines.
// Used by one caller at a time.

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/x11/owned_reply.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

using WindowClock = std::chrono::steady_clock;

struct WindowAtoms {
  xcb_atom_t supporting_wm_check = XCB_ATOM_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t client_list = XCB_ATOM_NONE;
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state_hidden = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name = XCB_ATOM_NONE;
  xcb_atom_t window_type = XCB_ATOM_NONE;
  xcb_atom_t window_type_desktop = XCB_ATOM_NONE;
  xcb_atom_t window_type_dock = XCB_ATOM_NONE;
  xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
  // Changed on our own window to learn the server's time.
  xcb_atom_t server_time = XCB_ATOM_NONE;
};

class WindowDisplay {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable) and interns the atoms. Blocks until the
  // server has answered, however long that takes: call it where waiting holds up nobody.
  static velmoranth_core::util::Result<std::unique_ptr<WindowDisplay>> open(const std::string& display);
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  // A hidden window of ours that reports its property changes.
  xcb_window_t own_window() const { return own_window_; }
  const WindowAtoms& atoms() const { return atoms_; }
  // The server says which process each client is (X-Resource 1.2).
  bool knows_client_pids() const { return knows_client_pids_; }
  bool failed() const { return xcb_connection_has_error(connection_) != 0; }

  // Starts one call: drops events nobody asked for and forgets the previous call's missed deadline.
  void begin_call();
  // Whether a reply of this call missed its deadline; every later wait of the call then gives nothing at
  // once.
  bool missed() const { return missed_; }

  // The reply to request `sequence` (sent already, with errors reported to the reply); nothing when the
  // request failed, the connection broke or `deadline` passed (its answer is then dropped when it comes).
  // Every request sent must be awaited once.
  void* wait(unsigned int sequence, WindowClock::time_point deadline);
  template <typename Reply, typename Cookie>
  OwnedReply<Reply> await(Cookie cookie, WindowClock::time_point deadline) {
    return OwnedReply<Reply>(static_cast<Reply*>(wait(cookie.sequence, deadline)));
  }

  // Whether the server has handled every request sent so far, and none of them failed since `checked` was
  // sent (a request made with its _checked form).
  bool handled(xcb_void_cookie_t checked, WindowClock::time_point deadline);

  // The server's time now, from a property change on our own window; nothing past `deadline`.
  std::optional<xcb_timestamp_t> server_time(WindowClock::time_point deadline);

 private:
  WindowDisplay() = default;
  // Waits until the connection has data or `deadline` passes; false then.
  bool wait_readable(WindowClock::time_point deadline);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t own_window_ = XCB_WINDOW_NONE;
  WindowAtoms atoms_;
  bool knows_client_pids_ = false;
  bool missed_ = false;
};

}  // namespace velmoranth_desktop_lib::platform::x11
