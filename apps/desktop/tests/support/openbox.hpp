#pragma once

// openbox as the window manager of a test's display, with a home of its own and a connection of the
// test's through which it is asked things.
//
// openbox can sit idle with requests it already read but has not handled (a window's map request among
// them) until something new reaches it. So it counts as running only once it has answered a request,
// sent again until it does; and since it handles requests in order, an answer to a later one tells that
// it has done what came before.

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "support/x_properties.hpp"
#include "support/x_session.hpp"

namespace velmoranth_test {

class Openbox {
 public:
  explicit Openbox(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    probe_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection_);
    const std::string home = home_.path().string();
    process_ = std::make_unique<Child>(
        std::vector<std::string>{"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                                 "openbox", "--sm-disable"},
        display, Child::Pipes{});
    // It names its check window early in its start and manages new windows only once it has published
    // its client list; after both, it has to answer.
    const bool announced = wait_until([&] {
      const std::vector<xcb_window_t> check = windows(root_, "_NET_SUPPORTING_WM_CHECK");
      return !check.empty() && windows(check.front(), "_NET_SUPPORTING_WM_CHECK") == check &&
             has_property(root_, "_NET_CLIENT_LIST");
    });
    if (!announced || !sync()) throw std::runtime_error("openbox did not start");
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;
  ~Openbox() {
    process_.reset();
    xcb_disconnect(connection_);
  }

  // Returns once openbox has handled every request and event that reached it before this call (it answers
  // a frame-extents request on a window of ours); false when it does not answer.
  bool sync() {
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    xcb_delete_property(connection_, probe_, extents);
    const auto answered = [&] { return has_property(probe_, "_NET_FRAME_EXTENTS"); };
    if (answered_once_) {
      ask();
      return wait_until(answered);
    }
    // Until it first answers, the request goes again on every round. Once it runs, one request is
    // enough, and no spare ones reach it later to be handled between the test's own steps.
    answered_once_ = wait_until([&] {
      if (answered()) return true;
      ask();
      return false;
    });
    return answered_once_;
  }

 private:
  void ask() {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe_;
    request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection_);
  }

  // Asks `done` again after each change on the root and at least every 20 ms.
  bool wait_until(const std::function<bool()>& done) {
    return wait_for_x(connection_, done);
  }

  xcb_atom_t atom(const std::string& name) { return intern_atom(connection_, name); }
  bool has_property(xcb_window_t window, const std::string& name) {
    return velmoranth_test::has_property(connection_, window, name);
  }
  std::vector<xcb_window_t> windows(xcb_window_t window, const std::string& name) {
    return window_list(connection_, window, name);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  // Never mapped: the window openbox's answers are asked about.
  xcb_window_t probe_ = XCB_WINDOW_NONE;
  bool answered_once_ = false;
  ScratchFolder home_;
  std::unique_ptr<Child> process_;
};

}  // namespace velmoranth_test
