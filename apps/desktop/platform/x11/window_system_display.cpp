/*
 * Wraps one xcb connection so that replies can be awaited with a deadline, which xcb's own
 * blocking reply functions do not offer. open does the blocking setup once: screen, atoms,
 * X-Resource version and a private window. After that, each call starts with begin_call, sends
 * requests through get() and collects them through wait. The first missed deadline sets missed_,
 * and from then on the waits of that call discard their replies instead of waiting, so one silent
 * server costs a call one timeout rather than one per request.
 */
#include "platform/x11/window_system_display.hpp"

#include <poll.h>
#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

util::Error display_error(std::string text) {
  return util::Error::io(util::ErrorKind::Other, std::move(text));
}

}  // namespace

util::Result<std::unique_ptr<WindowDisplay>> WindowDisplay::open(const std::string& display) {
  // Owned from the start, so each early return below disconnects through the destructor;
  // xcb_connect returns an object that must be disconnected even when connecting failed.
  std::unique_ptr<WindowDisplay> x(new WindowDisplay());
  int screen_number = 0;
  x->connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  if (x->failed()) return display_error("the display cannot be reached");
  xcb_connection_t* c = x->connection_;

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The screen number comes from the display name: \":0.1\" gives 1 and advances once. With two
  // screens, number 2 advances until rem is 0 and is refused below.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return display_error("the display has no such screen");
  x->root_ = screens.data->root;

  WindowAtoms& atoms = x->atoms_;
  const std::array<std::pair<xcb_atom_t*, std::string_view>, 12> names = {{
      {&atoms.supporting_wm_check, "_NET_SUPPORTING_WM_CHECK"},
      {&atoms.active_window, "_NET_ACTIVE_WINDOW"},
      {&atoms.client_list, "_NET_CLIENT_LIST"},
      {&atoms.wm_state, "WM_STATE"},
      {&atoms.net_wm_state, "_NET_WM_STATE"},
      {&atoms.net_wm_state_hidden, "_NET_WM_STATE_HIDDEN"},
      {&atoms.net_wm_name, "_NET_WM_NAME"},
      {&atoms.window_type, "_NET_WM_WINDOW_TYPE"},
      {&atoms.window_type_desktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
      {&atoms.window_type_dock, "_NET_WM_WINDOW_TYPE_DOCK"},
      {&atoms.net_wm_pid, "_NET_WM_PID"},
      {&atoms.server_time, "_VELMORANTH_SERVER_TIME"},
  }};
  // All twelve requests go out before the first reply is read, so the atoms cost one round trip
  // instead of twelve.
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies;
  for (std::size_t i = 0; i < names.size(); ++i) {
    cookies[i] =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].second.size()), names[i].second.data());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    OwnedReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (!reply) return display_error("the display does not answer");
    *names[i].first = reply->atom;
  }

  const xcb_query_extension_reply_t* resources = xcb_get_extension_data(c, &xcb_res_id);
  if (resources != nullptr && resources->present != 0) {
    OwnedReply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    // Asking for client ids needs version 1.2: 1.0 leaves this false, while 1.2 and 2.0 set it.
    x->knows_client_pids_ =
        version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
  }

  // Never mapped, so it stays invisible. The property-change mask is what makes the server send
  // the events that server_time waits for.
  x->own_window_ = xcb_generate_id(c);
  const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, x->own_window_, x->root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
  xcb_flush(c);
  if (x->failed()) return display_error("the display closed the connection");
  return x;
}

WindowDisplay::~WindowDisplay() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

// Draining also removes a late property event from an earlier server_time, which would otherwise
// pass for the answer to the next one and give an old time.
void WindowDisplay::begin_call() {
  missed_ = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
}

bool WindowDisplay::wait_readable(WindowClock::time_point deadline) {
  const auto left = deadline - WindowClock::now();
  if (left <= WindowClock::duration::zero()) return false;
  // Rounded up, so that the wait never ends just before the deadline and spins.
  const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
  const int ready = ::poll(&readable, 1, static_cast<int>(left_ms));
  // An interrupted poll counts as readable; the callers simply look again and come back with the
  // time that is left.
  return ready > 0 || (ready < 0 && errno == EINTR);
}

void* WindowDisplay::wait(unsigned int sequence, WindowClock::time_point deadline) {
  if (failed()) return nullptr;
  // The reply may still arrive, so xcb is told to drop it rather than keep it queued for a caller
  // that will not return.
  if (missed_) {
    xcb_discard_reply(connection_, sequence);
    return nullptr;
  }
  // Requests may still sit in xcb's output buffer, and polling for the reply does not send them.
  xcb_flush(connection_);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Looked at before the clock, so a reply that has already arrived is returned even when the
    // deadline has passed. On a request error, reply stays null and the caller gets nothing.
    if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
      std::free(error);
      return reply;
    }
    if (failed()) return nullptr;
    if (!wait_readable(deadline) && WindowClock::now() >= deadline) {
      missed_ = true;
      xcb_discard_reply(connection_, sequence);
      return nullptr;
    }
  }
}

bool WindowDisplay::handled(xcb_void_cookie_t checked, WindowClock::time_point deadline) {
  // The reply to a later request means the server has handled every earlier one; an error of the checked
  // request has then arrived too.
  if (!await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(connection_), deadline)) {
    if (!failed()) xcb_discard_reply(connection_, checked.sequence);
    return false;
  }
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  // Zero means nothing came for the checked request although a later one was answered, so it
  // succeeded.
  if (xcb_poll_for_reply(connection_, checked.sequence, &reply, &error) == 0) return true;
  std::free(reply);
  const bool failed_request = error != nullptr;
  std::free(error);
  return !failed_request;
}

std::optional<xcb_timestamp_t> WindowDisplay::server_time(WindowClock::time_point deadline) {
  // After a miss the call has given up on the server, so no further change is sent.
  if (failed() || missed_) return std::nullopt;
  // Appending nothing changes nothing but still reports the change with the server's time.
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, own_window_, atoms_.server_time, XCB_ATOM_STRING, 8,
                      0, nullptr);
  xcb_flush(connection_);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      OwnedReply<xcb_generic_event_t> owned(event);
      // The top bit marks events sent by another client and is masked off to get the type: 0x9C
      // becomes 0x1C, which is 28, PropertyNotify. Other events are freed unread.
      if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
      const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (change->window == own_window_ && change->atom == atoms_.server_time) return change->time;
    }
    if (failed()) return std::nullopt;
    if (!wait_readable(deadline) && WindowClock::now() >= deadline) {
      missed_ = true;
      return std::nullopt;
    }
  }
}

}  // namespace velmoranth_desktop_lib::platform::x11
