#pragma once

#include <cstdint>

namespace velmoranth_desktop_lib::quick {

// One global hot key. `hotkey_id` is `modifiers` << 16 | `key_code`, the number the shortcut service
// reports with each key event.
struct HotKeyDesc {
  // Alt 0x1, Control 0x8, Shift 0x200, Super 0x2000.
  std::uint32_t modifiers = 0;
  std::uint32_t hotkey_id = 0;
  // In the shortcut service's numbering of physical keys (V 40, C 21); backends map it to their own keys.
  std::uint8_t key_code = 0;

  friend bool operator==(const HotKeyDesc&, const HotKeyDesc&) = default;
};

}  // namespace velmoranth_desktop_lib::quick
