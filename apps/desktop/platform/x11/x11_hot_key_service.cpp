/*
 * Grabs key combinations on the root window and turns their key events into pressed and released
 * reports. Callers register and unregister on their own threads, while one event thread reads the
 * connection, matches events against the registrations and posts reports to the handler. The mutex
 * guards the keyboard map, the registrations and the stop flag, which both sides use. Because a
 * caller's wait for a reply can pull events into the connection's queue, such calls end by writing
 * to a pipe that the event thread polls beside the socket. A keyboard change makes that thread
 * read the map again and renew grabs that no longer fit.
 */
#include "platform/x11/x11_hot_key_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>

#include "platform/x11/display_connect.hpp"
#include "platform/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

constexpr std::uint8_t bad_access = 10;

// The server must accept the XKB version before other XKB requests are valid, so that is asked
// first. The result is read from the flags the server reports back, not assumed from having sent
// the request.
bool ask_detectable_autorepeat(xcb_connection_t* connection) {
  auto* used = xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
  const bool supported = used != nullptr && used->supported != 0;
  std::free(used);
  if (!supported) return false;
  // The flag is passed as both mask and value, so this one setting is turned on and the client's
  // others stay as they are.
  const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  auto* flags = xcb_xkb_per_client_flags_reply(
      connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
  const bool set = flags != nullptr && (flags->value & flag) != 0;
  std::free(flags);
  return set;
}

// The first event number of XKB, whose map changes are reported to its clients in place of the core
// MappingNotify; 0 without XKB.
std::uint8_t watch_xkb_map_changes(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (xkb == nullptr || xkb->present == 0) return 0;
  const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
  xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
  xcb_flush(connection);
  return xkb->first_event;
}

}  // namespace

X11HotKeyService::X11HotKeyService(HotKeyHandler handler, MainThreadPost post)
    : handler_(std::move(handler)), post_(std::move(post)) {}

util::Result<std::unique_ptr<X11HotKeyService>> X11HotKeyService::start(const std::string& display,
                                                                        HotKeyHandler handler,
                                                                        MainThreadPost post) {
  // The service owns each resource as soon as it is stored, so an early return cleans up through
  // the destructor. The thread starts last, when every field it reads has been set.
  std::unique_ptr<X11HotKeyService> service(new X11HotKeyService(std::move(handler), std::move(post)));
  VM_TRY(const DisplayConnection connected, connect_display(display));
  service->connection_ = connected.connection;
  service->root_ = connected.root;
  service->detectable_autorepeat_ = ask_detectable_autorepeat(service->connection_);
  // A value of 0 turns off the XKB branch in `run`, which then relies on the core MappingNotify.
  service->xkb_first_event_ = service->detectable_autorepeat_ ? watch_xkb_map_changes(service->connection_) : 0;
  if (!service->detectable_autorepeat_) {
    VM_LOG_WARN(log_target, "held hot keys may fire again: the X server has no detectable autorepeat");
  }
  VM_TRY(service->map_, read_keyboard_map(service->connection_));
  int fds[2];
  // Both ends are non-blocking: the event thread's drain loop ends when the pipe is empty, and a
  // caller never hangs on a full one.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return util::Error(util::ErrorKind::Other, "pipe");
  service->wake_read_ = fds[0];
  service->wake_write_ = fds[1];
  service->thread_ = std::thread([raw = service.get()] { raw->run(); });
  return service;
}

X11HotKeyService::~X11HotKeyService() {
  // The flag is set before the wake, so the woken thread is sure to see it. The pipe and the
  // connection are closed only after the join, because the thread uses both until it ends.
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

// Takes all variants of a hot key or none. If the third of four is refused, the other three are
// let go again and the caller gets an error.
util::Result<X11HotKeyService::Registration> X11HotKeyService::grab(const quick::HotKeyDesc& hot_key) {
  VM_TRY(std::vector<KeyGrab> grabs, grabs_for(map_, hot_key));
  std::vector<xcb_void_cookie_t> cookies;
  cookies.reserve(grabs.size());
  // The requests are all sent before any is checked, so the variants do not each cost a round
  // trip.
  for (const KeyGrab& wanted : grabs) {
    cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, wanted.modifiers, wanted.keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  std::vector<KeyGrab> held;
  bool taken = false;
  bool failed = false;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t* error = xcb_request_check(connection_, cookies[i]);
    if (error == nullptr) {
      held.push_back(grabs[i]);
      continue;
    }
    (error->error_code == bad_access ? taken : failed) = true;
    std::free(error);
  }
  // A broken connection can also yield a null error, so it is tested separately from the results.
  // When both kinds of refusal occur, the taken combination is the one reported.
  if (taken || failed || xcb_connection_has_error(connection_) != 0) {
    ungrab(held);
    if (taken) return util::Error(util::ErrorKind::Other, "이미 등록된 키 조합");
    return util::Error(util::ErrorKind::Other, "X 서버가 키 등록을 거부함");
  }
  return Registration{.hot_key = hot_key, .modifiers = x_modifiers(map_, hot_key.modifiers), .grabs = grabs};
}

void X11HotKeyService::ungrab(const std::vector<KeyGrab>& grabs) {
  for (const KeyGrab& held : grabs) xcb_ungrab_key(connection_, held.keycode, root_, held.modifiers);
  xcb_flush(connection_);
}

util::Status X11HotKeyService::register_hot_key(const quick::HotKeyDesc& hot_key) {
  std::lock_guard lock(mutex_);
  const auto same_id = [&](const Registration& held) { return held.hot_key.hotkey_id == hot_key.hotkey_id; };
  if (std::any_of(registrations_.begin(), registrations_.end(), same_id)) {
    return util::Error(util::ErrorKind::Other, "이 프로그램이 이미 등록한 단축키");
  }
  auto grabbed = grab(hot_key);
  // The wake comes before the result is looked at, because a failed grab has waited for replies
  // too and may have queued events.
  wake();
  if (!grabbed) return std::move(grabbed).error();
  registrations_.push_back(std::move(*grabbed));
  return {};
}

util::Status X11HotKeyService::unregister_hot_key(const quick::HotKeyDesc& hot_key) {
  std::lock_guard lock(mutex_);
  // Removal compares the whole description, while registration looks for duplicates by id alone.
  const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                  [&](const Registration& held) { return held.hot_key == hot_key; });
  if (found == registrations_.end()) return util::Error(util::ErrorKind::NotFound, "the hot key is not registered");
  ungrab(found->grabs);
  registrations_.erase(found);
  // The flush may have read events off the connection into its queue, which the event thread's poll of the
  // socket would not see until something else arrived.
  wake();
  return {};
}

// The byte carries no meaning. If the pipe is full the write fails, but then a wake is already
// pending.
void X11HotKeyService::wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_write_, &byte, 1);
}

void X11HotKeyService::on_key(const xcb_key_press_event_t& event, bool pressed) {
  std::optional<HotKeyEvent> reported;
  {
    std::lock_guard lock(mutex_);
    // Only the eight modifiers tell hot keys apart: the state also carries the pointer buttons and, for an
    // XKB client, the keyboard group, neither of which a grab looks at.
    const std::uint16_t meaningful = event.state & 0xff & static_cast<std::uint16_t>(~lock_modifiers(map_));
    // For example, Control (0x04) with Num Lock on Mod2 (0x10) arrives as 0x14; once the lock bit
    // is masked off, 0x04 is compared with the registered modifiers.
    for (Registration& registration : registrations_) {
      const bool our_key = std::any_of(registration.grabs.begin(), registration.grabs.end(),
                                       [&](const KeyGrab& held) { return held.keycode == event.detail; });
      if (!our_key) continue;
      if (pressed) {
        // A press of the key with other modifiers is not this hot key; a press while held is autorepeat.
        if (meaningful != registration.modifiers || registration.held) continue;
        registration.held = true;
      } else {
        // The modifiers may already be up when the key comes up.
        if (!registration.held) continue;
        registration.held = false;
      }
      reported = HotKeyEvent{.hotkey_id = registration.hot_key.hotkey_id,
                             .state = pressed ? HotKeyState::Pressed : HotKeyState::Released,
                             .timestamp = event.time};
      break;
    }
  }
  // Posting happens after the lock is released, so a handler that runs at once can register or
  // unregister hot keys without a deadlock.
  if (reported) post_([handler = handler_, event = *reported] { handler(event); });
}

void X11HotKeyService::renew_grabs() {
  std::lock_guard lock(mutex_);
  auto map = read_keyboard_map(connection_);
  // Without a new map the old one and its grabs stay in force.
  if (!map) return;
  map_ = std::move(*map);
  for (Registration& registration : registrations_) {
    // A switch between keyboards tells of a new keyboard though its keys stay where they were. Grabs that
    // still fit are kept: letting them go for a moment would hand a press made then to another window.
    auto wanted = grabs_for(map_, registration.hot_key);
    if (wanted && *wanted == registration.grabs &&
        x_modifiers(map_, registration.hot_key.modifiers) == registration.modifiers) {
      continue;
    }
    ungrab(registration.grabs);
    // If the new grab fails, the entry stays listed without keys: it matches no event, and the
    // next keyboard change tries it again.
    registration.grabs.clear();
    // A hot key that is down right now starts over as not held, so its next matching press counts
    // as new.
    registration.held = false;
    auto grabbed = grab(registration.hot_key);
    if (!grabbed) {
      VM_LOG_WARN(log_target, "the hot key {:#x} is lost after a keyboard change: {}",
                  registration.hot_key.hotkey_id, grabbed.error().full());
      continue;
    }
    registration = std::move(*grabbed);
  }
}

// Each round checks for the stop flag, handles all queued events and only then sleeps. Sleeping
// with events still queued would delay them, since `poll` sees the socket and not XCB's queue.
void X11HotKeyService::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The top bit marks events made with SendEvent and is masked off. Errors of unchecked
      // requests such as the ungrabs arrive here as type 0 and match no branch; the test of
      // `xkb_first_event_` against 0 keeps them out of the XKB one.
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        on_key(*reinterpret_cast<const xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
      } else if (type == XCB_MAPPING_NOTIFY) {
        const auto* change = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        // A new pointer button mapping does not move any key, so the grabs are left alone.
        if (change->request != XCB_MAPPING_POINTER) renew_grabs();
      } else if (xkb_first_event_ != 0 && type == xkb_first_event_) {
        // Every XKB event starts with its own kind after the common byte.
        const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
        if (kind == XCB_XKB_MAP_NOTIFY || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY) renew_grabs();
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) {
      VM_LOG_WARN(log_target, "hot keys stopped: the X connection is lost");
      return;
    }
    pollfd waits[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
    ::poll(waits, 2, -1);
    char drained[64];
    // Any number of wakes collapse into one round. The queue is read again after this drain, so a
    // wake whose byte is swallowed here is still acted on.
    while (::read(wake_read_, drained, sizeof drained) > 0) {
    }
  }
}

}  // namespace velmoranth_desktop_lib::platform::x11
