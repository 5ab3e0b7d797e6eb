/*
 * Swaps the registered quick shortcut, keeping the slot in `QuickState` equal to what the service
 * accepted; `on_quick_shortcut` compares each press with that slot.
 */
#include "quick/quick_shortcut.hpp"

#include <optional>

#include <fmt/format.h>

#include "quick/quick_presets.hpp"

namespace velmoranth_desktop_lib::quick {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

Status register_quick_shortcut(QuickState& state, platform::HotKeyService& service, std::string_view id) {
  const std::optional<HotKeyDesc> wanted = quick_preset_hot_key(id);
  if (!wanted) return Error(ErrorKind::InvalidInput, fmt::format("알 수 없는 단축키: {}", id));
  return state.shortcut.with([&](std::optional<HotKeyDesc>& slot) -> Status {
    // Compares hot keys, not ids: going from "win+shift+v" to "shift+cmd+v" ends here.
    if (slot == wanted) return {};
    // Emptied before the service is called, so a refused registration below leaves no stale hot
    // key in the slot.
    if (const std::optional<HotKeyDesc> old = std::exchange(slot, std::nullopt)) {
      static_cast<void>(service.unregister_hot_key(*old));
    }
    Status registered = service.register_hot_key(*wanted);
    if (!registered) {
      return Error(ErrorKind::Other, fmt::format("단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): {}",
                                                 registered.error().outer()));
    }
    slot = wanted;
    return {};
  });
}

}  // namespace velmoranth_desktop_lib::quick
