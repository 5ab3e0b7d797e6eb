#pragma once

// Makes the global-shortcut service listen for the chosen quick-paste preset.

#include <string_view>

#include "platform/hot_key_service.hpp"
#include "quick/quick_state.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::quick {

// Registers the hot key of preset `id` ("" is "ctrl+shift+v") in place of the stored one, holding the slot's
// lock across both service calls so that a key event never sees it half changed. The same hot key as the
// stored one calls nothing. Fails with "알 수 없는 단축키: {id}" touching nothing, or, when the service
// refuses the new hot key, with "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): {reason}" and the
// slot left empty: the old hot key is gone by then. A refused unregistration of the old one is ignored.
velmoranth_core::util::Status register_quick_shortcut(QuickState& state, platform::HotKeyService& service,
                                                      std::string_view id);

}  // namespace velmoranth_desktop_lib::quick
