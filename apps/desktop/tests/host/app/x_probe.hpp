#pragma once

// The test's own view of an X display with a window manager: finds a program's windows, reads what the
// window manager and the program set on them, acts as a user or a pager would (close, minimise), and waits
// for changes on X events with a deadline.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/rgba_image.hpp"

namespace velmoranth_test {

using Deadline = std::chrono::steady_clock::time_point;

struct SizeHints {
  std::optional<std::pair<int, int>> min;
  std::optional<std::pair<int, int>> max;
};

class XProbe {
 public:
  explicit XProbe(const std::string& display);
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;
  ~XProbe();

  xcb_atom_t atom(const std::string& name);

  // Waits until `condition` holds, re-checking whenever an X event arrives; false when the deadline passes.
  bool wait_until(const std::function<bool()>& condition, Deadline deadline);

  // The top-level client windows that the process `pid` made, managed by the window manager or not.
  std::vector<xcb_window_t> windows_of(pid_t pid);
  // The one of them titled `title`.
  std::optional<xcb_window_t> window_titled(pid_t pid, const std::string& title);

  std::string title(xcb_window_t window);
  bool viewable(xcb_window_t window);
  // The ICCCM state the window manager gives it: 1 normal, 3 iconic; nothing when withdrawn.
  std::optional<std::uint32_t> wm_state(xcb_window_t window);
  std::pair<int, int> size(xcb_window_t window);
  // Where the window's top-left corner is on the root, inside whatever frame the window manager gave it.
  std::pair<int, int> root_position(xcb_window_t window);
  // How often the window was mapped since the probe first found it.
  int maps(xcb_window_t window) const;
  SizeHints size_hints(xcb_window_t window);
  xcb_window_t active_window();
  std::vector<xcb_window_t> client_list();
  // The managed window whose WM_NAME is `name` (for programs that set no _NET_WM_PID).
  std::optional<xcb_window_t> client_named(const std::string& name);
  std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& property);
  std::vector<std::string> atom_names(xcb_window_t window, const std::string& property);
  std::string text(xcb_window_t window, const std::string& property);

  // Takes the window manager's place on a display without one: map requests of top-level windows then come
  // to the probe, which records them and maps nothing, and answers to pings reach it.
  void take_redirect();
  // The titles of the windows whose map was asked for since the probe took the redirect, in order.
  const std::vector<std::string>& map_requests() const { return map_requests_; }

  // Whether the program answers a ping of the window (the window manager's liveness check) by the
  // deadline: its event loop runs, and every request it made before has reached the display. Needs the
  // redirect: the answer goes only to the holder of the root's redirect.
  bool ping(xcb_window_t window, Deadline deadline);
  // Asks the window manager to close the window, as its close button does.
  void request_close(xcb_window_t window);
  // Asks the window manager to make the window active, as a click into it does.
  void request_activate(xcb_window_t window);
  // Asks the window manager to minimise the window.
  void request_minimise(xcb_window_t window);

  // Moves the pointer to a point of the root, as the mouse does.
  void move_pointer(int x, int y);

  // Whether the window's content on the screen is all one colour (nothing drawn yet, say).
  bool one_colour(xcb_window_t window);

  // The colour a person sees at a point of the root, as 0xRRGGBB.
  std::uint32_t root_pixel(int x, int y);

  // What a person sees in an area of the root.
  velmoranth_core::media::RgbaImage area(int x, int y, int width, int height);

  // Writes the screen as a PNG file.
  void screenshot(const std::filesystem::path& file);

  // Whether a window manager runs (it has set its check window on the root).
  bool window_manager_running();

 private:
  void watch(xcb_window_t window);
  void handle(xcb_generic_event_t* event);
  void drain_events();
  void send_to_root(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                    std::uint32_t d2);
  std::vector<std::uint8_t> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                     std::uint8_t* format = nullptr);

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::vector<xcb_window_t> watched_;
  std::uint32_t next_ping_ = 1;
  std::vector<std::uint32_t> answered_pings_;
  std::vector<std::string> map_requests_;
  std::vector<xcb_window_t> mapped_;
};

}  // namespace velmoranth_test
