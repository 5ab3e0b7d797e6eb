/*
 * Keeps one constant table that maps preset ids to hot keys, and serves it whole, as its offered
 * head, or by lookup of one id. The spans point into static storage, so they stay valid for the
 * whole run.
 */
#include "quick/quick_presets.hpp"

#include <array>
#include <cstdint>

namespace velmoranth_desktop_lib::quick {

namespace {

constexpr std::uint32_t alt = 0x1;
constexpr std::uint32_t control = 0x8;
constexpr std::uint32_t shift = 0x200;
constexpr std::uint32_t super = 0x2000;
// The shortcut service's numbers of the physical keys.
constexpr std::uint8_t key_v = 40;
constexpr std::uint8_t key_c = 21;

constexpr HotKeyDesc hot_key(std::uint32_t modifiers, std::uint8_t key) {
  // The modifiers sit above bit 15 and the key in the low byte: control | shift is 0x208, so with
  // key 40 the id is 0x02080028. `hot_key_of_id` relies on this layout.
  return HotKeyDesc{.modifiers = modifiers, .hotkey_id = modifiers << 16 | key, .key_code = key};
}

// Counts the leading table entries that are offered; an entry added or moved among them must keep
// this in step.
constexpr std::size_t offered_count = 4;
constexpr std::array<QuickPreset, 8> presets{{
    {"ctrl+shift+v", "Ctrl+Shift+V", hot_key(control | shift, key_v)},
    {"ctrl+alt+v", "Ctrl+Alt+V", hot_key(alt | control, key_v)},
    {"ctrl+shift+c", "Ctrl+Shift+C", hot_key(control | shift, key_c)},
    {"win+shift+v", "Win+Shift+V", hot_key(shift | super, key_v)},
    {"alt+cmd+v", "", hot_key(alt | super, key_v)},
    {"ctrl+cmd+v", "", hot_key(control | super, key_v)},
    {"shift+cmd+v", "", hot_key(shift | super, key_v)},
    {"shift+cmd+c", "", hot_key(shift | super, key_c)},
}};

}  // namespace

std::span<const QuickPreset> quick_presets() { return presets; }

std::span<const QuickPreset> offered_quick_presets() { return std::span(presets).first(offered_count); }

std::optional<HotKeyDesc> quick_preset_hot_key(std::string_view id) {
  // Answers with the first entry, so reordering the table would change the default.
  if (id.empty()) return presets.front().hot_key;
  for (const QuickPreset& preset : presets) {
    if (preset.id == id) return preset.hot_key;
  }
  return std::nullopt;
}

}  // namespace velmoranth_desktop_lib::quick
