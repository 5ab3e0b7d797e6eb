#pragma once

// The quick-paste shortcuts the settings can name, and the hot key of each.

#include <optional>
#include <span>
#include <string_view>

#include "quick/quick_state.hpp"

namespace velmoranth_desktop_lib::quick {

struct QuickPreset {
  std::string_view id;
  // What the settings show; empty for the ids that are accepted but not offered.
  std::string_view label;
  HotKeyDesc hot_key;
};

// Every accepted preset, the offered ones first in the order the settings list them.
std::span<const QuickPreset> quick_presets();
// The presets the settings offer.
std::span<const QuickPreset> offered_quick_presets();

// The hot key of a preset id (exact, case-sensitive); "" stands for "ctrl+shift+v".
std::optional<HotKeyDesc> quick_preset_hot_key(std::string_view id);

}  // namespace velmoranth_desktop_lib::quick
