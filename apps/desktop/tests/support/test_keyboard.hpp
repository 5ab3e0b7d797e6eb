#pragma once

// The test's own hands on a display's keyboard: key presses through XTest, a client that grabs keys as
// another program would, a keyboard-mapping change, and a focused window that records the keys it gets.

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/x11/keyboard_map.hpp"
#include "support/x_session.hpp"

namespace velmoranth_test {

namespace x11 = velmoranth_desktop_lib::platform::x11;

struct RecordedKey {
  bool pressed = false;
  xcb_keycode_t keycode = 0;
  std::uint16_t state = 0;

  friend bool operator==(const RecordedKey&, const RecordedKey&) = default;
};

class TestKeyboard {
 public:
  explicit TestKeyboard(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  TestKeyboard(const TestKeyboard&) = delete;
  TestKeyboard& operator=(const TestKeyboard&) = delete;
  ~TestKeyboard() { xcb_disconnect(connection_); }

  xcb_connection_t* get() const { return connection_; }

  xcb_keycode_t keycode(xcb_keysym_t keysym) {
    auto map = x11::read_keyboard_map(connection_);
    if (!map) throw std::runtime_error("no keyboard map");
    const auto keycodes = x11::keycodes_yielding(*map, keysym);
    if (keycodes.empty()) throw std::runtime_error("no key for a keysym");
    return keycodes.front();
  }

  void press(xcb_keycode_t keycode) { fake(XCB_KEY_PRESS, keycode); }
  void release(xcb_keycode_t keycode) { fake(XCB_KEY_RELEASE, keycode); }
  // Presses the keys in order, then releases them in the reverse order.
  void chord(std::initializer_list<xcb_keysym_t> keysyms) {
    std::vector<xcb_keycode_t> keys;
    for (const xcb_keysym_t keysym : keysyms) keys.push_back(keycode(keysym));
    for (const xcb_keycode_t key : keys) press(key);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) release(*key);
  }
  void tap(xcb_keysym_t keysym) { chord({keysym}); }

  bool is_down(xcb_keycode_t keycode) {
    auto* keymap = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    const bool down = keymap != nullptr && (keymap->keys[keycode / 8] & (1U << (keycode % 8))) != 0;
    std::free(keymap);
    return down;
  }

  // Grabs the key on the root window as another program would; the X error code, 0 when granted.
  int grab(std::uint16_t modifiers, xcb_keycode_t keycode) {
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC));
    const int code = error != nullptr ? error->error_code : 0;
    std::free(error);
    return code;
  }
  void ungrab(std::uint16_t modifiers, xcb_keycode_t keycode) {
    xcb_ungrab_key(connection_, keycode, root_, modifiers);
    sync();
  }

  // Gives each keycode the one keysym (in every column) in a single mapping change, as a layout change does.
  void remap(const std::map<xcb_keycode_t, xcb_keysym_t>& keys) {
    auto map = x11::read_keyboard_map(connection_);
    if (!map || keys.empty()) throw std::runtime_error("no keyboard map");
    const xcb_keycode_t first = keys.begin()->first;
    const xcb_keycode_t last = keys.rbegin()->first;
    const std::size_t width = map->keysyms_per_keycode;
    const auto offset = static_cast<std::ptrdiff_t>((first - map->min_keycode) * width);
    std::vector<xcb_keysym_t> columns(map->keysyms.begin() + offset,
                                      map->keysyms.begin() + offset + static_cast<std::ptrdiff_t>((last - first + 1) * width));
    for (const auto& [keycode, keysym] : keys) {
      std::fill_n(columns.begin() + static_cast<std::ptrdiff_t>((keycode - first) * width), width, keysym);
    }
    xcb_change_keyboard_mapping(connection_, static_cast<std::uint8_t>(last - first + 1), first,
                                map->keysyms_per_keycode, columns.data());
    sync();
  }

  // A mapped window with the input focus that records the keys it receives.
  xcb_window_t open_focused_window() {
    window_ = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 32, 32, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(connection_, window_);
    sync();
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    sync();
    return window_;
  }

  // The keys the focused window has received, until `count` have come or the limit passes.
  std::vector<RecordedKey> received(std::size_t count) {
    const auto deadline = TestClock::now() + hang_limit;
    while (keys_.size() < count) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (event == nullptr) {
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (::poll(&readable, 1, remaining_ms(deadline)) <= 0) break;
        continue;
      }
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->event == window_) keys_.push_back({type == XCB_KEY_PRESS, key->detail, key->state});
      }
      std::free(event);
    }
    return keys_;
  }

  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

 private:
  void fake(std::uint8_t type, xcb_keycode_t keycode) {
    xcb_test_fake_input(connection_, type, keycode, XCB_CURRENT_TIME, root_, 0, 0, 0);
    sync();
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::vector<RecordedKey> keys_;
};

}  // namespace velmoranth_test
