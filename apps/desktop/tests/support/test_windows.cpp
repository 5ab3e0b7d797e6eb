// A program with windows of every kind the window system tests need, on the display of DISPLAY.
//
//   test_windows SPEC...
//
// Each SPEC makes one top-level window; it is a comma-separated list of:
//   wm_name=TEXT       WM_NAME (STRING)
//   net_wm_name=TEXT   _NET_WM_NAME (UTF8_STRING)
//   huge_title         a WM_NAME of 4 MiB
//   unmapped           never mapped
//   iconic             asks to start minimised
//   dock | desktop     _NET_WM_WINDOW_TYPE_DOCK or _DESKTOP
//   pid | pid=N        _NET_WM_PID of this process, or N
//   machine | machine=TEXT   WM_CLIENT_MACHINE of this host, or TEXT
//   focus_child        a child window that takes the input focus once mapped (for runs without a manager)
// Once every window exists and the server has handled the requests, the window ids are printed in decimal,
// one a line. The program then stays until its standard input ends.

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

xcb_connection_t* connection = nullptr;

xcb_atom_t atom(std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

void set_text(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string_view text) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

void set_values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                const std::vector<std::uint32_t>& values) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      static_cast<std::uint32_t>(values.size()), values.data());
}

std::string host_name() {
  char buffer[256] = {};
  gethostname(buffer, sizeof buffer - 1);
  return buffer;
}

std::vector<std::string_view> split(std::string_view list) {
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    parts.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "test_windows: no display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_atom_t utf8_string = atom("UTF8_STRING");
  const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
  const xcb_atom_t net_wm_pid = atom("_NET_WM_PID");
  const xcb_atom_t window_type = atom("_NET_WM_WINDOW_TYPE");

  std::vector<xcb_window_t> windows;
  std::vector<xcb_window_t> focus_children;
  for (int i = 1; i < argc; ++i) {
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 100, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool mapped = true;
    for (const std::string_view part : split(argv[i])) {
      const std::size_t equals = part.find('=');
      const std::string_view key = part.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
      if (key == "wm_name") {
        set_text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, value);
      } else if (key == "net_wm_name") {
        set_text(window, net_wm_name, utf8_string, value);
      } else if (key == "huge_title") {
        set_text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, std::string(4u << 20, 't'));
      } else if (key == "unmapped") {
        mapped = false;
      } else if (key == "iconic") {
        // WM_HINTS with the input and state hints: takes input, starts minimised.
        set_values(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, {3, 1, 3, 0, 0, 0, 0, 0, 0});
      } else if (key == "dock" || key == "desktop") {
        set_values(window, window_type, XCB_ATOM_ATOM,
                   {atom(key == "dock" ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_DESKTOP")});
      } else if (key == "pid") {
        const long pid = value.empty() ? static_cast<long>(getpid())
                                       : std::strtol(std::string(value).c_str(), nullptr, 10);
        set_values(window, net_wm_pid, XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(pid)});
      } else if (key == "machine") {
        set_text(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING,
                 value.empty() ? host_name() : std::string(value));
      } else if (key == "focus_child") {
        const xcb_window_t child = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, child, window, 5, 5, 20, 20, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, child);
        focus_children.push_back(child);
      } else {
        std::fprintf(stderr, "test_windows: unknown part %.*s\n", static_cast<int>(part.size()), part.data());
        return 2;
      }
    }
    if (mapped) xcb_map_window(connection, window);
    windows.push_back(window);
  }
  for (const xcb_window_t child : focus_children) {
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, child, XCB_CURRENT_TIME);
  }
  // A round trip: every request above has been handled.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  for (const xcb_window_t window : windows) std::printf("%u\n", window);
  std::fflush(stdout);

  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  xcb_disconnect(connection);
  return 0;
}
