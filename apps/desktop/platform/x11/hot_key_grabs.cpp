/*
 * Translates a hot key into X terms in three steps: key code to keysym, keysym to keycodes,
 * modifier flags to a mask. Everything is computed from the KeyboardMap passed in, so the grabs
 * must be computed again after a mapping change.
 */
#include "platform/x11/hot_key_grabs.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

constexpr std::uint32_t alt = 0x1;
constexpr std::uint32_t control = 0x8;
constexpr std::uint32_t shift = 0x200;
constexpr std::uint32_t super = 0x2000;

struct KeyName {
  std::uint8_t key_code;
  xcb_keysym_t keysym;
};
constexpr std::array<KeyName, 2> key_table{{{40, keysym::v}, {21, keysym::c}}};

}  // namespace

std::optional<xcb_keysym_t> keysym_of_key(std::uint8_t key_code) {
  for (const KeyName& key : key_table) {
    if (key.key_code == key_code) return key.keysym;
  }
  return std::nullopt;
}

// Shift and Control have fixed bits in X, while Alt and Super sit on whichever of Mod1 to Mod5 the
// server assigns. Flags 0x208 (shift and control) give 0x1 | 0x4 = 0x5.
std::uint16_t x_modifiers(const KeyboardMap& map, std::uint32_t hot_key_modifiers) {
  std::uint16_t mask = 0;
  if ((hot_key_modifiers & shift) != 0) mask |= XCB_MOD_MASK_SHIFT;
  if ((hot_key_modifiers & control) != 0) mask |= XCB_MOD_MASK_CONTROL;
  // Servers without these keys in the modifier mapping get the usual bits.
  if ((hot_key_modifiers & alt) != 0) {
    mask |= modifier_bit(map, {keysym::alt_l, keysym::alt_r, keysym::meta_l, keysym::meta_r})
                .value_or(XCB_MOD_MASK_1);
  }
  if ((hot_key_modifiers & super) != 0) {
    mask |= modifier_bit(map, {keysym::super_l, keysym::super_r}).value_or(XCB_MOD_MASK_4);
  }
  return mask;
}

std::uint16_t lock_modifiers(const KeyboardMap& map) {
  return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | modifier_bit(map, {keysym::num_lock}).value_or(0));
}

util::Result<std::vector<KeyGrab>> grabs_for(const KeyboardMap& map, const quick::HotKeyDesc& hot_key) {
  const std::optional<xcb_keysym_t> wanted = keysym_of_key(hot_key.key_code);
  if (!wanted) {
    return util::Error(util::ErrorKind::InvalidInput,
                       fmt::format("이 시스템에 없는 키 ({})", hot_key.key_code));
  }
  // Several keycodes may yield the same keysym, and each needs its own grabs.
  const std::vector<xcb_keycode_t> keycodes = keycodes_yielding(map, *wanted);
  if (keycodes.empty()) {
    return util::Error(util::ErrorKind::NotFound, fmt::format("키보드에 없는 키 ({})", hot_key.key_code));
  }
  const std::uint16_t base = x_modifiers(map, hot_key.modifiers);
  // Without a NumLock modifier this is 0, and the four variants below collapse to two: none and
  // Lock.
  const std::uint16_t num_lock = modifier_bit(map, {keysym::num_lock}).value_or(0);
  std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK, num_lock,
                                      static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock)};
  // Sorted first because unique drops only neighbouring duplicates; a repeated variant would ask
  // for the same grab twice.
  std::sort(variants.begin(), variants.end());
  variants.erase(std::unique(variants.begin(), variants.end()), variants.end());

  std::vector<KeyGrab> grabs;
  for (const xcb_keycode_t keycode : keycodes) {
    for (const std::uint16_t variant : variants) {
      // With base 0x5 and NumLock on 0x10, one keycode gets the masks 0x5, 0x7, 0x15 and 0x17.
      grabs.push_back({keycode, static_cast<std::uint16_t>(base | variant)});
    }
  }
  return grabs;
}

}  // namespace velmoranth_desktop_lib::platform::x11
