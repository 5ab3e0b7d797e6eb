/*
 * Checks how a preset id becomes a hot key and how register_quick_shortcut swaps the registered
 * one. The quick state remembers the hot key in force and the fake service logs each register and
 * unregister call, so a test can compare what is remembered with what was asked of the system. The
 * order matters: the id is looked up first, an equal hot key ends the work, and otherwise the old
 * one is released before the new one is tried.
 */
#include "quick/quick_shortcut.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_hot_key_service.hpp"
#include "quick/quick_presets.hpp"

namespace velmoranth_test {
namespace {

namespace quick = velmoranth_desktop_lib::quick;
namespace platform = velmoranth_desktop_lib::platform;
using platform::HotKeyAction;
using platform::HotKeyCall;
using quick::HotKeyDesc;

// The id packs both other fields: modifiers shifted left by 16 bits, with the key code below. Here
// 0x208 becomes 0x2080000, and key 40, which is 0x28, makes it 0x2080028.
constexpr HotKeyDesc ctrl_shift_v{.modifiers = 0x208, .hotkey_id = 0x2080028, .key_code = 40};
constexpr HotKeyDesc win_shift_v{.modifiers = 0x2200, .hotkey_id = 0x22000028, .key_code = 40};
constexpr HotKeyDesc ctrl_alt_v{.modifiers = 0x9, .hotkey_id = 0x90028, .key_code = 40};

// A fresh state and service for each test, so no hot key is registered at the start.
struct Shortcuts {
  std::optional<HotKeyDesc> stored() {
    return quick.shortcut.with([](auto& slot) { return slot; });
  }
  // Gives "ok" or the outer text of the error, so a result can be compared as one string.
  std::string outcome(std::string_view id) {
    auto done = quick::register_quick_shortcut(quick, service, id);
    return done ? "ok" : done.error().outer();
  }

  quick::QuickState quick;
  platform::FakeHotKeyService service;
};

TEST(QuickPresets, EveryIdHasTheHotKeyOfItsModifiersAndKey) {
  // Eight ids but seven hot keys: win+shift+v and shift+cmd+v are two names for 0x22000028.
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"ctrl+shift+v", 0x2080028}, {"ctrl+alt+v", 0x90028},     {"ctrl+shift+c", 0x2080015},
      {"win+shift+v", 0x22000028}, {"alt+cmd+v", 0x20010028},   {"ctrl+cmd+v", 0x20080028},
      {"shift+cmd+v", 0x22000028}, {"shift+cmd+c", 0x22000015},
  };
  for (const auto& [id, hotkey_id] : expected) {
    const auto hot_key = quick::quick_preset_hot_key(id);
    ASSERT_TRUE(hot_key) << id;
    EXPECT_EQ(hot_key->hotkey_id, hotkey_id) << id;
    EXPECT_EQ(hot_key->hotkey_id, hot_key->modifiers << 16 | hot_key->key_code) << id;
  }
  // The empty id stands for the default, while a known id in other letter case is unknown.
  EXPECT_EQ(quick::quick_preset_hot_key(""), ctrl_shift_v);
  EXPECT_EQ(quick::quick_preset_hot_key("Ctrl+Shift+V"), std::nullopt);
  // Fewer are offered than are understood: all eight ids above resolve, but four are listed.
  EXPECT_EQ(quick::offered_quick_presets().size(), 4u);
}

TEST(RegisterQuickShortcut, TheSameHotKeyAgainCallsNothing) {
  Shortcuts shortcuts;
  EXPECT_EQ(shortcuts.outcome("win+shift+v"), "ok");
  EXPECT_EQ(shortcuts.outcome("win+shift+v"), "ok");
  // Another id with the same hot key: what counts is the hot key and not the name, so the service
  // is left alone.
  EXPECT_EQ(shortcuts.outcome("shift+cmd+v"), "ok");
  EXPECT_EQ(shortcuts.service.calls(), (std::vector<HotKeyCall>{{HotKeyAction::Register, win_shift_v}}));
  EXPECT_EQ(shortcuts.stored(), win_shift_v);
}

TEST(RegisterQuickShortcut, AChangeUnregistersTheOldOneFirstAndTheEmptyIdIsTheDefault) {
  Shortcuts shortcuts;
  EXPECT_EQ(shortcuts.outcome("ctrl+alt+v"), "ok");
  // The old hot key cannot be released from here on, yet the change below still goes through and
  // the new one is stored.
  shortcuts.service.refuse_unregistration();
  EXPECT_EQ(shortcuts.outcome(""), "ok");
  EXPECT_EQ(shortcuts.service.calls(), (std::vector<HotKeyCall>{{HotKeyAction::Register, ctrl_alt_v},
                                                                {HotKeyAction::Unregister, ctrl_alt_v},
                                                                {HotKeyAction::Register, ctrl_shift_v}}));
  EXPECT_EQ(shortcuts.stored(), ctrl_shift_v);
}

TEST(RegisterQuickShortcut, AnUnknownIdTouchesNothing) {
  Shortcuts shortcuts;
  ASSERT_EQ(shortcuts.outcome("ctrl+alt+v"), "ok");
  EXPECT_EQ(shortcuts.outcome("Ctrl+Shift+V"), "알 수 없는 단축키: Ctrl+Shift+V");
  EXPECT_EQ(shortcuts.stored(), ctrl_alt_v);
  // The id was refused before the old hot key was released, so that one still answers a press.
  EXPECT_TRUE(shortcuts.service.press(ctrl_alt_v.hotkey_id));
}

TEST(RegisterQuickShortcut, ATakenCombinationLeavesNoShortcutAtAll) {
  Shortcuts shortcuts;
  ASSERT_EQ(shortcuts.outcome("ctrl+alt+v"), "ok");
  // Makes the service refuse this combination, as if another program held it.
  shortcuts.service.take(ctrl_shift_v);
  const std::string text = shortcuts.outcome("ctrl+shift+v");
  EXPECT_TRUE(text.starts_with("단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): ")) << text;
  // Longer than the fixed part, so the reason for the refusal has to follow it.
  EXPECT_GT(text.size(), std::string("단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): ").size());
  // The old hot key was released before the new one was tried and is not brought back, so the
  // state must not go on naming it.
  EXPECT_EQ(shortcuts.stored(), std::nullopt);
  EXPECT_FALSE(shortcuts.service.press(ctrl_alt_v.hotkey_id));
}

}  // namespace
}  // namespace velmoranth_test
