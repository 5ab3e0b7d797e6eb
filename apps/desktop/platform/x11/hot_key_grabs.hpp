#pragma once

// Turning a hot key into the passive key grabs that catch it: its keys through the key table, its modifiers
// through the modifier mapping, and one grab per keycode in each combination of Lock and NumLock, so that
// the hot key also fires with either lock on.

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/hot_key_desc.hpp"
#include "platform/x11/keyboard_map.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

struct KeyGrab {
  xcb_keycode_t keycode = 0;
  std::uint16_t modifiers = 0;

  friend bool operator==(const KeyGrab&, const KeyGrab&) = default;
};

// The keysym of a key in the shortcut service's numbering (V 40, C 21); nothing for a key not in the table.
std::optional<xcb_keysym_t> keysym_of_key(std::uint8_t key_code);

// The X modifier mask of the hot key's modifier set.
std::uint16_t x_modifiers(const KeyboardMap& map, std::uint32_t hot_key_modifiers);

// The modifier bits that do not tell hot keys apart: Lock and NumLock.
std::uint16_t lock_modifiers(const KeyboardMap& map);

// Every grab that catches the hot key; fails for a key not in the table or one no keycode yields.
velmoranth_core::util::Result<std::vector<KeyGrab>> grabs_for(const KeyboardMap& map,
                                                              const quick::HotKeyDesc& hot_key);

}  // namespace velmoranth_desktop_lib::platform::x11
