#pragma once

// The server's keyboard and modifier mappings as one snapshot: which keycodes yield a keysym, and which
// modifier bit a modifier key sets. Read again whenever the server says a mapping changed.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// The keysyms of the keys this program presses or listens for.
namespace keysym {
inline constexpr xcb_keysym_t c = 0x0063;
inline constexpr xcb_keysym_t v = 0x0076;
inline constexpr xcb_keysym_t shift_l = 0xffe1;
inline constexpr xcb_keysym_t shift_r = 0xffe2;
inline constexpr xcb_keysym_t control_l = 0xffe3;
inline constexpr xcb_keysym_t meta_l = 0xffe7;
inline constexpr xcb_keysym_t meta_r = 0xffe8;
inline constexpr xcb_keysym_t alt_l = 0xffe9;
inline constexpr xcb_keysym_t alt_r = 0xffea;
inline constexpr xcb_keysym_t super_l = 0xffeb;
inline constexpr xcb_keysym_t super_r = 0xffec;
inline constexpr xcb_keysym_t num_lock = 0xff7f;
}  // namespace keysym

struct KeyboardMap {
  xcb_keycode_t min_keycode = 8;
  std::uint8_t keysyms_per_keycode = 0;
  // keysyms_per_keycode entries for each keycode from min_keycode on.
  std::vector<xcb_keysym_t> keysyms;
  // The keycodes of each of the eight modifiers (Shift, Lock, Control, Mod1 to Mod5).
  std::array<std::vector<xcb_keycode_t>, 8> modifier_keys;
};

// Both mappings, asked together; fails when the server does not answer them.
velmoranth_core::util::Result<KeyboardMap> read_keyboard_map(xcb_connection_t* connection);

// Every keycode with `wanted` in any of its columns, lowest first.
std::vector<xcb_keycode_t> keycodes_yielding(const KeyboardMap& map, xcb_keysym_t wanted);

// The modifier mask bit that one of `keysyms` sets (the first modifier holding a key that yields one of
// them); nothing when no modifier holds such a key.
std::optional<std::uint16_t> modifier_bit(const KeyboardMap& map, std::initializer_list<xcb_keysym_t> keysyms);

}  // namespace velmoranth_desktop_lib::platform::x11
