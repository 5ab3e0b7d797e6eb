#pragma once

#include <cstdint>
#include <optional>

#include "engine/guarded.hpp"
#include "platform/hot_key_desc.hpp"

namespace velmoranth_desktop_lib::quick {

// The quick-paste window's shared state, one per process, made before any window or hot-key event exists.
// The two fields have their own locks and are never held together.
struct QuickState {
  // The hot key registered for the quick window; empty when none is.
  velmoranth_core::engine::Guarded<std::optional<HotKeyDesc>> shortcut;
  // The window that was in front when the quick window last opened; 0 for none.
  velmoranth_core::engine::Guarded<std::uintptr_t> prev_foreground{0};
};

}  // namespace velmoranth_desktop_lib::quick
