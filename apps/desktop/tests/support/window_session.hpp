#pragma once

// A private display for the window system tests: an Xvfb (optionally without the X-Resource extension) with
// xclip, an optional openbox as the window manager, our test_windows program and xmessage as the other
// programs, and a connection of the test's own that reads what the server holds. Waits watch the root
// window's changes, with a limit that only guards against a hang.

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/openbox.hpp"
#include "support/x_properties.hpp"
#include "support/x_session.hpp"

namespace velmoranth_test {

enum class WindowManager { None, Openbox };

struct WindowSessionOptions {
  WindowManager manager = WindowManager::None;
  // Whether the server offers the X-Resource extension, through which it tells each client's process.
  bool client_pids = true;
};

// Reads lines from `fd` until `count` have come; nothing when the limit passes or the writer ends first.
inline std::optional<std::vector<std::string>> read_lines(int fd, std::size_t count,
                                                          TestClock::time_point deadline) {
  std::vector<std::string> lines;
  std::string partial;
  while (lines.size() < count) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        partial.push_back(buffer[i]);
        continue;
      }
      lines.push_back(std::move(partial));
      partial.clear();
    }
  }
  return lines;
}

class WindowSession {
 public:
  explicit WindowSession(WindowSessionOptions options = {})
      : x_("640x480x24", options.client_pids ? std::vector<std::string>{}
                                             : std::vector<std::string>{"-extension", "X-Resource"}) {
    connection_ = xcb_connect(x_.display().c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to the display");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    if (options.manager == WindowManager::Openbox) manager_ = std::make_unique<Openbox>(display());
  }
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;
  ~WindowSession() {
    programs_.clear();
    manager_.reset();
    xcb_disconnect(connection_);
  }

  const std::string& display() const { return x_.display(); }
  Xvfb& server() { return x_.server(); }
  // The display with xclip.
  XSession& x() { return x_; }
  bool managed() const { return manager_ != nullptr; }

  // Starts test_windows (or a copy of it at `program`) with one window per spec; their ids once they exist.
  // With a manager, also waits until it manages every window that is mapped.
  std::vector<xcb_window_t> start_windows(const std::vector<std::string>& specs,
                                          const std::string& program = VELMORANTH_TEST_WINDOWS) {
    auto input = std::make_unique<Pipe>();
    Pipe output;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), specs.begin(), specs.end());
    programs_.push_back(
        std::make_unique<Child>(argv, display(), Child::Pipes{input->read_end, output.write_end, -1}));
    input->close_read();
    inputs_.push_back(std::move(input));
    output.close_write();
    const auto lines = read_lines(output.read_end, specs.size(), TestClock::now() + hang_limit);
    if (!lines) throw std::runtime_error("test_windows did not make its windows");
    std::vector<xcb_window_t> windows;
    for (const std::string& line : *lines) windows.push_back(static_cast<xcb_window_t>(std::stoul(line)));
    if (managed()) {
      for (std::size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].find("unmapped") != std::string::npos) continue;
        const xcb_window_t window = windows[i];
        if (!wait_until([&] { return holds(client_list(), window); }))
          throw std::runtime_error("the manager did not take a window");
      }
    }
    return windows;
  }

  // Starts xmessage; its top-level window once it is shown (and managed, with a manager).
  xcb_window_t start_xmessage() {
    programs_.push_back(
        std::make_unique<Child>(std::vector<std::string>{"xmessage", "hello"}, display(), Child::Pipes{}));
    xcb_window_t found = XCB_WINDOW_NONE;
    if (!wait_until([&] {
          found = window_named("xmessage");
          return found != XCB_WINDOW_NONE && viewable(found);
        })) {
      throw std::runtime_error("xmessage did not show its window");
    }
    return found;
  }

  std::vector<xcb_window_t> client_list() { return window_property(root_, "_NET_CLIENT_LIST"); }
  std::vector<xcb_window_t> root_children() {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    std::vector<xcb_window_t> children;
    if (tree != nullptr) {
      const xcb_window_t* first = xcb_query_tree_children(tree);
      children.assign(first, first + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return children;
  }

  // Waits until `done` holds, asking again after each change on the root and at least every 20 ms.
  bool wait_until(const std::function<bool()>& done) {
    return wait_for_x(connection_, done);
  }

  // Returns once the manager has handled everything that reached it before this call.
  bool sync_with_manager() { return manager_->sync(); }

  // The window that has the input focus, once the manager has caught up with it and names the same
  // window active; nothing while the two differ.
  std::optional<xcb_window_t> settled_focus() {
    if (!sync_with_manager()) return std::nullopt;
    auto* focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t focused = focus != nullptr ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
    std::free(focus);
    // A focus change the manager made before answering reaches it only after the answer.
    if (!sync_with_manager()) return std::nullopt;
    const std::vector<xcb_window_t> active = window_property(root_, "_NET_ACTIVE_WINDOW");
    if (active.empty() || active.front() != focused) return std::nullopt;
    return focused;
  }

  static bool holds(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
  }

 private:
  xcb_atom_t atom(const std::string& name) { return intern_atom(connection_, name); }
  std::vector<xcb_window_t> window_property(xcb_window_t window, const std::string& name) {
    return window_list(connection_, window, name);
  }

  std::string wm_name(xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
        nullptr);
    std::string name;
    if (reply != nullptr) {
      name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return name;
  }

  bool viewable(xcb_window_t window) {
    auto* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return shown;
  }

  xcb_window_t window_named(const std::string& name) {
    for (const xcb_window_t window : managed() ? client_list() : root_children()) {
      if (wm_name(window) == name) return window;
    }
    return XCB_WINDOW_NONE;
  }

  XSession x_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  std::unique_ptr<Openbox> manager_;
  std::vector<std::unique_ptr<Pipe>> inputs_;
  std::vector<std::unique_ptr<Child>> programs_;
};

}  // namespace velmoranth_test
