/*
 * Simulates presses and releases of Control and V through the XTEST extension on a connection of
 * its own. Opening resolves the keycodes from the server's keyboard map once, and later calls
 * reuse them. Callers can also ask whether other modifier keys are down, which would change what a
 * simulated combination means to the program receiving it.
 */
#include "platform/x11/x11_key_injector.hpp"

#include <xcb/xtest.h>

#include <cstdlib>

#include "platform/x11/display_connect.hpp"
#include "platform/x11/keyboard_map.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

util::Result<std::unique_ptr<X11KeyInjector>> X11KeyInjector::open(const std::string& display) {
  std::unique_ptr<X11KeyInjector> injector(new X11KeyInjector());
  VM_TRY(const DisplayConnection connected, connect_display(display));
  // The injector takes over the connection here, so the error returns below disconnect it through
  // the destructor.
  injector->connection_ = connected.connection;
  injector->root_ = connected.root;
  xcb_connection_t* connection = connected.connection;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
  if (xtest == nullptr || xtest->present == 0) {
    return util::Error(util::ErrorKind::NotFound, "the X server cannot simulate keys (no XTEST)");
  }
  VM_TRY(const KeyboardMap map, read_keyboard_map(connection));
  const auto control = keycodes_yielding(map, keysym::control_l);
  const auto v = keycodes_yielding(map, keysym::v);
  if (control.empty()) return util::Error(util::ErrorKind::NotFound, "no key on this keyboard gives Control");
  if (v.empty()) return util::Error(util::ErrorKind::NotFound, "no key on this keyboard gives V");
  injector->control_ = control.front();
  injector->v_ = v.front();
  // Control is not in this list, so a Control key being down does not count as another modifier.
  for (const xcb_keysym_t held : {keysym::alt_l, keysym::alt_r, keysym::meta_l, keysym::meta_r, keysym::shift_l,
                                  keysym::shift_r, keysym::super_l, keysym::super_r}) {
    for (const xcb_keycode_t keycode : keycodes_yielding(map, held)) injector->modifier_keys_.push_back(keycode);
  }
  return injector;
}

X11KeyInjector::~X11KeyInjector() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

util::Status X11KeyInjector::send(std::uint8_t type, InjectedKey key) {
  const xcb_keycode_t keycode = key == InjectedKey::Control ? control_ : v_;
  // XCB_CURRENT_TIME is 0, which XTEST takes as no delay. The checked request waits for the
  // server, so a refusal is known before the next key is sent.
  const xcb_void_cookie_t sent =
      xcb_test_fake_input_checked(connection_, type, keycode, XCB_CURRENT_TIME, root_, 0, 0, 0);
  if (xcb_generic_error_t* error = xcb_request_check(connection_, sent)) {
    std::free(error);
    return util::Error(util::ErrorKind::Other, "the X server refused the simulated key");
  }
  if (xcb_connection_has_error(connection_) != 0) {
    return util::Error(util::ErrorKind::Other, "the X connection is lost");
  }
  return {};
}

util::Status X11KeyInjector::press(InjectedKey key) { return send(XCB_KEY_PRESS, key); }

util::Status X11KeyInjector::release(InjectedKey key) { return send(XCB_KEY_RELEASE, key); }

bool X11KeyInjector::other_modifiers_held() {
  auto* keymap = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
  // No answer counts as no modifier held.
  if (keymap == nullptr) return false;
  bool held = false;
  for (const xcb_keycode_t keycode : modifier_keys_) {
    // The reply holds one bit per keycode, lowest bit first: keycode 50 is bit 2 of byte 6.
    if ((keymap->keys[keycode / 8] & (1U << (keycode % 8))) != 0) held = true;
  }
  std::free(keymap);
  return held;
}

}  // namespace velmoranth_desktop_lib::platform::x11
