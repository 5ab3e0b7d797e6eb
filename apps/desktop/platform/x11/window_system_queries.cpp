/*
 * Turns X replies into window lists, process ids and activations. Most operations first ask
 * has_ewmh_manager whether a window manager maintains the EWMH properties: if so they use those
 * properties, if not they fall back to the window tree and the input focus, and if that is unknown
 * they give up. Requests that do not depend on each other are sent together and then awaited
 * against a shared deadline. Each cookie is awaited even when its answer no longer matters,
 * because an uncollected reply would stay queued in the connection.
 */
#include "platform/x11/window_system_queries.hpp"

#include <xcb/res.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/host_name.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace apps = velmoranth_core::apps;
using Property = xcb_get_property_reply_t;

namespace {

// ICCCM's WM_STATE value of a minimised window.
constexpr std::uint32_t iconic_state = 3;
// The source indication of an activation asked for by the user through a program like a task bar.
constexpr std::uint32_t source_pager = 2;
// A focus window's ancestors are walked at most this far.
constexpr int max_window_depth = 64;

// Each round takes a fresh deadline, so an operation of several rounds can last longer than one
// limit as long as the server keeps answering.
WindowClock::time_point deadline_after(std::chrono::milliseconds limit) { return WindowClock::now() + limit; }

// units counts 32-bit units, not bytes or items of the property: 1 reads up to 4 bytes and 64
// reads up to 256. Anything longer is cut and shows up in bytes_after.
xcb_get_property_cookie_t ask_property(WindowDisplay& display, xcb_window_t window, xcb_atom_t property,
                                       xcb_atom_t type, std::uint32_t units) {
  return xcb_get_property(display.get(), 0, window, property, type, 0, units);
}

// The values of a property of `type` with 32-bit items; none when it is absent or of another kind.
std::vector<std::uint32_t> values32(const Property* reply, xcb_atom_t type) {
  // The type and format are checked because clients set properties freely; reading 8-bit data as
  // 32-bit values would give meaningless window ids. The length is in bytes, so 8 bytes give two
  // values.
  if (reply == nullptr || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  return {values, values + xcb_get_property_value_length(reply) / 4};
}

std::optional<std::uint32_t> first_value32(const Property* reply, xcb_atom_t type) {
  const std::vector<std::uint32_t> values = values32(reply, type);
  if (values.empty()) return std::nullopt;
  return values.front();
}

bool holds(const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
  return std::find(values.begin(), values.end(), atom) != values.end();
}

// Whether a property read with a length of one unit holds anything.
bool non_empty(const Property* reply) {
  // An absent property comes back as a successful reply of type None, so a reply alone does not
  // prove that it exists.
  return reply != nullptr && reply->type != XCB_ATOM_NONE &&
         (xcb_get_property_value_length(reply) > 0 || reply->bytes_after > 0);
}

std::string_view text_of(const Property* reply) {
  // Text that did not fit the requested length is refused rather than compared in part: 300 bytes
  // read with 64 units leave 44 in bytes_after. The view points into the reply, which must outlive
  // it.
  if (reply == nullptr || reply->format != 8 || reply->bytes_after != 0) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

std::optional<pid_t> as_pid(std::uint32_t value) {
  // Zero is no process, and a value above 2147483647 would turn negative as a pid_t.
  if (value == 0 || value > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  return static_cast<pid_t>(value);
}

// The root's child that holds `window`; 0 when the walk does not reach the root.
xcb_window_t top_level_of(WindowDisplay& display, xcb_window_t window,
                          std::chrono::milliseconds reply_limit) {
  // For a window W inside A inside a frame F on the root, the parents seen are A, F and the root,
  // so F is returned. The bound ends a walk through a very deep tree.
  for (int depth = 0; depth < max_window_depth; ++depth) {
    const auto tree = display.await<xcb_query_tree_reply_t>(xcb_query_tree(display.get(), window),
                                                            deadline_after(reply_limit));
    // Only a root has no parent, so this is a window of another screen, the root itself, or one
    // whose query failed.
    if (!tree || tree->parent == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
    if (tree->parent == display.root()) return window;
    window = tree->parent;
  }
  return XCB_WINDOW_NONE;
}

}  // namespace

// True when a live manager is found, false when there is none, and nothing when the server did not
// answer, so that callers do not mistake silence for a missing manager.
std::optional<bool> has_ewmh_manager(WindowDisplay& display, std::chrono::milliseconds reply_limit) {
  const xcb_atom_t check_atom = display.atoms().supporting_wm_check;
  const auto check = display.await<Property>(
      ask_property(display, display.root(), check_atom, XCB_ATOM_WINDOW, 1), deadline_after(reply_limit));
  if (!check) return std::nullopt;
  const std::optional<std::uint32_t> check_window = first_value32(check.get(), XCB_ATOM_WINDOW);
  if (!check_window) return false;
  // A manager that ended leaves its property on the root; its check window is gone then.
  const auto self = display.await<Property>(
      ask_property(display, *check_window, check_atom, XCB_ATOM_WINDOW, 1), deadline_after(reply_limit));
  // A null reply without a miss or a broken connection is a request error, as for a window that no
  // longer exists. It yields no value below, which differs from check_window and gives false.
  if (!self && (display.missed() || display.failed())) return std::nullopt;
  // The check window must name itself. An id that was reused by an unrelated window fails here, as
  // that window lacks the property.
  return first_value32(self.get(), XCB_ATOM_WINDOW) == check_window;
}

xcb_window_t foreground_window(WindowDisplay& display, std::chrono::milliseconds reply_limit) {
  const auto deadline = deadline_after(reply_limit);
  // Both possible answers are requested before the manager is known, which saves a round trip; the
  // one that is not needed is still collected below.
  const auto active_cookie =
      ask_property(display, display.root(), display.atoms().active_window, XCB_ATOM_WINDOW, 1);
  const auto focus_cookie = xcb_get_input_focus(display.get());
  const std::optional<bool> managed = has_ewmh_manager(display, reply_limit);
  const auto active = display.await<Property>(active_cookie, deadline);
  const auto focus = display.await<xcb_get_input_focus_reply_t>(focus_cookie, deadline);
  if (!managed) return XCB_WINDOW_NONE;
  if (*managed) return first_value32(active.get(), XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
  // None and PointerRoot are special focus values rather than windows, and the root has no
  // top-level window above it.
  if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == display.root()) {
    return XCB_WINDOW_NONE;
  }
  // The focus is often on a child inside the application's window, so it is traced up to the
  // root's child.
  return top_level_of(display, focus->focus, reply_limit);
}

std::vector<apps::TopLevelWindow> top_level_windows(WindowDisplay& display,
                                                    std::chrono::milliseconds reply_limit) {
  const std::optional<bool> managed = has_ewmh_manager(display, reply_limit);
  if (!managed) return {};
  std::vector<xcb_window_t> windows;
  if (*managed) {
    // Each listed window takes one 32-bit unit, so the limit on windows also serves as the length
    // to read.
    const auto list =
        display.await<Property>(ask_property(display, display.root(), display.atoms().client_list,
                                             XCB_ATOM_WINDOW, max_listed_windows),
                                deadline_after(reply_limit));
    windows = values32(list.get(), XCB_ATOM_WINDOW);
  } else {
    const auto tree = display.await<xcb_query_tree_reply_t>(xcb_query_tree(display.get(), display.root()),
                                                            deadline_after(reply_limit));
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
  }
  // The tree query has no length limit of its own, so its result is cut here, before six requests
  // are sent for each window.
  if (windows.size() > max_listed_windows) windows.resize(max_listed_windows);

  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wm_state, net_wm_state, net_wm_name, wm_name, window_type;
  };
  const WindowAtoms& atoms = display.atoms();
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  // All requests go out before any reply is read: 50 windows mean 300 requests but about one round
  // trip.
  for (const xcb_window_t window : windows) {
    asked.push_back({xcb_get_window_attributes(display.get(), window),
                     ask_property(display, window, atoms.wm_state, atoms.wm_state, 1),
                     ask_property(display, window, atoms.net_wm_state, XCB_ATOM_ATOM, 32),
                     ask_property(display, window, atoms.net_wm_name, XCB_GET_PROPERTY_TYPE_ANY, 1),
                     ask_property(display, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1),
                     ask_property(display, window, atoms.window_type, XCB_ATOM_ATOM, 32)});
  }
  // Taken after sending and shared by all the replies, so the time spent here does not grow with
  // the number of windows.
  const auto deadline = deadline_after(reply_limit);
  std::vector<apps::TopLevelWindow> listed;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto attributes = display.await<xcb_get_window_attributes_reply_t>(asked[i].attributes, deadline);
    const auto wm_state = display.await<Property>(asked[i].wm_state, deadline);
    const auto net_wm_state = display.await<Property>(asked[i].net_wm_state, deadline);
    const auto net_wm_name = display.await<Property>(asked[i].net_wm_name, deadline);
    const auto wm_name = display.await<Property>(asked[i].wm_name, deadline);
    const auto window_type = display.await<Property>(asked[i].window_type, deadline);
    // The window closed after it was listed, or its reply was missed. The check comes after all
    // six awaits because skipping earlier would leave replies uncollected. After a miss, the
    // remaining windows are dropped here too and the list is shorter.
    if (!attributes) continue;
    const std::vector<std::uint32_t> types = values32(window_type.get(), XCB_ATOM_ATOM);
    if (holds(types, atoms.window_type_desktop) || holds(types, atoms.window_type_dock)) continue;
    // A minimised window is usually unmapped and so not viewable; either sign of it, WM_STATE or
    // the hidden state, still makes it count as visible. A missing property matches neither.
    const bool iconified = first_value32(wm_state.get(), atoms.wm_state) == iconic_state ||
                           holds(values32(net_wm_state.get(), XCB_ATOM_ATOM), atoms.net_wm_state_hidden);
    listed.push_back({.window = windows[i],
                      .visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE || iconified,
                      .titled = non_empty(net_wm_name.get()) || non_empty(wm_name.get())});
  }
  return listed;
}

std::optional<pid_t> window_pid(WindowDisplay& display, xcb_window_t window,
                                std::chrono::milliseconds reply_limit) {
  const auto deadline = deadline_after(reply_limit);
  std::optional<xcb_res_query_client_ids_cookie_t> ids_cookie;
  if (display.knows_client_pids()) {
    // Any resource id of a client identifies that client, so the window's own id is enough to ask
    // for its process.
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    ids_cookie = xcb_res_query_client_ids(display.get(), 1, &spec);
  }
  const auto pid_cookie = ask_property(display, window, display.atoms().net_wm_pid, XCB_ATOM_CARDINAL, 1);
  const auto machine_cookie =
      ask_property(display, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 64);
  const auto ids = ids_cookie ? display.await<xcb_res_query_client_ids_reply_t>(*ids_cookie, deadline)
                              : OwnedReply<xcb_res_query_client_ids_reply_t>();
  const auto net_wm_pid = display.await<Property>(pid_cookie, deadline);
  const auto machine = display.await<Property>(machine_cookie, deadline);

  // The server's answer comes first because it knows its local clients itself, while _NET_WM_PID
  // is whatever the client wrote. Without a usable id here, the property is tried next.
  if (ids) {
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
      // An entry without a value has nothing to read.
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      if (const auto pid = as_pid(*xcb_res_client_id_value_value(it.data))) return pid;
    }
  }
  // Without the server's knowledge the window's own word is taken, but only for a program of this machine.
  const std::optional<std::string> host = velmoranth_core::platform::dns_host_name();
  // A process id from another machine could match an unrelated local process. A missing, cut or
  // different machine name therefore gives no result.
  if (!host || text_of(machine.get()) != *host) return std::nullopt;
  const std::optional<std::uint32_t> pid = first_value32(net_wm_pid.get(), XCB_ATOM_CARDINAL);
  return pid ? as_pid(*pid) : std::nullopt;
}

bool activate_window(WindowDisplay& display, xcb_window_t window, xcb_timestamp_t timestamp,
                     std::chrono::milliseconds reply_limit) {
  const std::optional<bool> managed = has_ewmh_manager(display, reply_limit);
  if (!managed) return false;
  // Zero means that the caller has no event time. It is replaced by the server's current time so
  // that the manager or the server can order this request against other focus changes; without
  // that time nothing is sent.
  if (timestamp == 0) {
    const std::optional<xcb_timestamp_t> now = display.server_time(deadline_after(reply_limit));
    if (!now) return false;
    timestamp = *now;
  }
  // Started anew, since the manager check and the time query had limits of their own.
  const auto deadline = deadline_after(reply_limit);
  if (*managed) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atoms().active_window;
    message.data.data32[0] = source_pager;
    message.data.data32[1] = timestamp;
    // Sent to the root with the substructure masks, which is where a window manager listens for
    // such requests. Success means that the server accepted the event, not that the manager
    // activated the window.
    const auto sent =
        xcb_send_event_checked(display.get(), 0, display.root(),
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&message));
    return display.handled(sent, deadline);
  }
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  // Sent unchecked, so only the focus request decides the result; an error of this one arrives as
  // an event and is dropped by a later begin_call.
  xcb_configure_window(display.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // The server refuses focus for a window that is not viewable, and handled then returns false.
  const auto focused = xcb_set_input_focus_checked(display.get(), XCB_INPUT_FOCUS_PARENT, window, timestamp);
  return display.handled(focused, deadline);
}

}  // namespace velmoranth_desktop_lib::platform::x11
