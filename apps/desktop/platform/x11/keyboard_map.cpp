/*
 * Copies the server's two key mappings into a KeyboardMap and searches it. Only read_keyboard_map
 * talks to the server; the lookups work on the copy and go through yields, which checks a
 * keycode's row of keysyms.
 */
#include "platform/x11/keyboard_map.hpp"

#include <algorithm>

#include "platform/x11/owned_reply.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

// The keysyms lie in one flat table, a row per keycode. With min_keycode 8 and 7 columns, keycode
// 10 starts at (10 - 8) * 7 = 14 and covers entries 14 to 20. A keycode outside the table yields
// nothing.
bool yields(const KeyboardMap& map, xcb_keycode_t keycode, xcb_keysym_t wanted) {
  if (keycode < map.min_keycode || map.keysyms_per_keycode == 0) return false;
  const std::size_t first = static_cast<std::size_t>(keycode - map.min_keycode) * map.keysyms_per_keycode;
  if (first + map.keysyms_per_keycode > map.keysyms.size()) return false;
  const auto begin = map.keysyms.begin() + static_cast<std::ptrdiff_t>(first);
  return std::find(begin, begin + map.keysyms_per_keycode, wanted) != begin + map.keysyms_per_keycode;
}

}  // namespace

util::Result<KeyboardMap> read_keyboard_map(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  const auto keys_cookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
  // Both requests go out before either reply is awaited, which saves a round trip.
  const auto modifiers_cookie = xcb_get_modifier_mapping(connection);
  OwnedReply<xcb_get_keyboard_mapping_reply_t> keys(
      xcb_get_keyboard_mapping_reply(connection, keys_cookie, nullptr));
  OwnedReply<xcb_get_modifier_mapping_reply_t> modifiers(
      xcb_get_modifier_mapping_reply(connection, modifiers_cookie, nullptr));
  if (!keys || !modifiers) return util::Error(util::ErrorKind::Other, "the keyboard mapping could not be read");

  KeyboardMap map;
  map.min_keycode = setup->min_keycode;
  map.keysyms_per_keycode = keys->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keys.get());
  // Copied because the pointer leads into the reply, which is freed on return.
  map.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keys.get()));
  const xcb_keycode_t* modifier_keys = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const std::size_t per_modifier = modifiers->keycodes_per_modifier;
  for (std::size_t modifier = 0; modifier < map.modifier_keys.size(); ++modifier) {
    for (std::size_t i = 0; i < per_modifier; ++i) {
      // The reply holds eight groups of equal size: with 4 keycodes per modifier, Control (index
      // 2) has slots 8 to 11. Unused slots are 0 and skipped.
      const xcb_keycode_t keycode = modifier_keys[modifier * per_modifier + i];
      if (keycode != 0) map.modifier_keys[modifier].push_back(keycode);
    }
  }
  return map;
}

std::vector<xcb_keycode_t> keycodes_yielding(const KeyboardMap& map, xcb_keysym_t wanted) {
  std::vector<xcb_keycode_t> found;
  // Keeps the division below from dividing by zero on an empty map.
  if (map.keysyms_per_keycode == 0) return found;
  const std::size_t keycodes = map.keysyms.size() / map.keysyms_per_keycode;
  for (std::size_t i = 0; i < keycodes; ++i) {
    const auto keycode = static_cast<xcb_keycode_t>(map.min_keycode + i);
    if (yields(map, keycode, wanted)) found.push_back(keycode);
  }
  return found;
}

std::optional<std::uint16_t> modifier_bit(const KeyboardMap& map, std::initializer_list<xcb_keysym_t> keysyms) {
  for (std::size_t modifier = 0; modifier < map.modifier_keys.size(); ++modifier) {
    for (const xcb_keycode_t keycode : map.modifier_keys[modifier]) {
      for (const xcb_keysym_t wanted : keysyms) {
        // The position in the array is the bit number: NumLock held by Mod2, index 4, gives 1 << 4
        // = 0x10.
        if (yields(map, keycode, wanted)) return static_cast<std::uint16_t>(1U << modifier);
      }
    }
  }
  return std::nullopt;
}

}  // namespace velmoranth_desktop_lib::platform::x11
