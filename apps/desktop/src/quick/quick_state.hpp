#pragma once

#include <cstdint>
#include <optional>

#include "engine/guarded.hpp"

namespace velmoranth_desktop_lib::quick {

// One global hot key. `hotkey_id` is `modifiers` << 16 | `key_code`, the number the shortcut service
// reports with each key event.
struct HotKeyDesc {
  // Alt 0x1, Control 0x8, Shift 0x200, Super 0x2000.
  std::uint32_t modifiers = 0;
  std::uint32_t hotkey_id = 0;
  // In the shortcut service's numbering of physical keys.
  std::uint8_t key_code = 0;

  friend bool operator==(const HotKeyDesc&, const HotKeyDesc&) = default;
};

// The quick-paste window's shared state, one per process, made before any window or hot-key event exists.
// The two fields have their own locks and are never held together.
struct QuickState {
  // The hot key registered for the quick window; empty when none is.
  velmoranth_core::engine::Guarded<std::optional<HotKeyDesc>> shortcut;
  // The window that was in front when the quick window last opened; 0 for none.
  velmoranth_core::engine::Guarded<std::uintptr_t> prev_foreground{0};
};

}  // namespace velmoranth_desktop_lib::quick
