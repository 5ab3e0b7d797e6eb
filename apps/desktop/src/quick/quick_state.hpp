#pragma once

#include <cstdint>
#include <optional>

#include "engine/guarded.hpp"
#include "platform/hot_key_desc.hpp"

namespace velmoranth_desktop_lib::quick {

// The quick-paste window's shared state, one per process, made before any window or hot-key event exists.
// Each field has its own lock; no two are ever held together.
struct QuickState {
  // The hot key registered for the quick window; empty when none is.
  velmoranth_core::engine::Guarded<std::optional<HotKeyDesc>> shortcut;
  // The window that was in front when the quick window last opened; 0 for none.
  velmoranth_core::engine::Guarded<std::uintptr_t> prev_foreground{0};
  // The number of the quick window's latest showing, counted from 1; 0 before the first. The page is told
  // it at each opening and names it when it asks to hide, so that a hide it sent for an earlier showing
  // cannot close a later one.
  velmoranth_core::engine::Guarded<std::uint64_t> showing{0};
};

}  // namespace velmoranth_desktop_lib::quick
