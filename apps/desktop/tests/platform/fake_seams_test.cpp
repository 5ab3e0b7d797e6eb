/*
 * Checks that the fake hot key service and the fake opener act enough like a real system for other
 * tests to rely on them. The hot key fake keeps a set of held combinations, refuses a second claim
 * on one, and passes key events to the listener given at construction. The opener fake records
 * each request in order and can be told to fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/fake/fake_hot_key_service.hpp"
#include "platform/fake/fake_opener.hpp"

using namespace velmoranth_desktop_lib;
using namespace velmoranth_desktop_lib::platform;

namespace {

// The middle value is the id. Here and in ctrl_alt_v it is the first value shifted left by 16 bits
// plus the last: 0x208 and 40 (0x28) give 0x2080028.
constexpr quick::HotKeyDesc ctrl_shift_v{0x208, 0x2080028, 40};
// Another id for the same combination: the system knows combinations, not our ids.
constexpr quick::HotKeyDesc ctrl_shift_v_other_id{0x208, 0x1, 40};
constexpr quick::HotKeyDesc ctrl_alt_v{0x9, 0x90028, 40};

TEST(FakeHotKeyService, HoldsEachCombinationOnceAndDeliversOnlyRegisteredKeys) {
  std::vector<HotKeyEvent> heard;
  FakeHotKeyService service([&](const HotKeyEvent& event) { heard.push_back(event); });
  // Marks the combination as held by someone else: registering it below is refused, and pressing
  // it reaches no listener.
  service.take(ctrl_alt_v);

  EXPECT_FALSE(service.press(ctrl_shift_v.hotkey_id));
  ASSERT_TRUE(service.register_hot_key(ctrl_shift_v));
  EXPECT_FALSE(service.register_hot_key(ctrl_shift_v_other_id));
  const auto refused = service.register_hot_key(ctrl_alt_v);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(), "the hot key is already registered");

  EXPECT_TRUE(service.press(ctrl_shift_v.hotkey_id));
  EXPECT_TRUE(service.release(ctrl_shift_v.hotkey_id));
  EXPECT_FALSE(service.press(ctrl_alt_v.hotkey_id));
  // Only the press and release made while the key was registered arrive; the presses of an
  // unregistered and of a refused key leave no event.
  EXPECT_EQ(heard, (std::vector<HotKeyEvent>{{ctrl_shift_v.hotkey_id, HotKeyState::Pressed},
                                             {ctrl_shift_v.hotkey_id, HotKeyState::Released}}));

  ASSERT_TRUE(service.unregister_hot_key(ctrl_shift_v));
  EXPECT_FALSE(service.unregister_hot_key(ctrl_shift_v));
  EXPECT_FALSE(service.press(ctrl_shift_v.hotkey_id));
  EXPECT_TRUE(service.registered().empty());
  // Three registrations and two unregistrations, refused ones included; take, press and release
  // are not counted.
  EXPECT_EQ(service.calls().size(), 5u);
}

TEST(FakeHotKeyService, RefusedUnregistrationKeepsTheKey) {
  FakeHotKeyService service;
  ASSERT_TRUE(service.register_hot_key(ctrl_shift_v));
  service.refuse_unregistration();
  EXPECT_FALSE(service.unregister_hot_key(ctrl_shift_v));
  // A refused unregistration must leave the key in the list, so that callers can be tested against
  // a key they failed to give up.
  EXPECT_EQ(service.registered(), std::vector<quick::HotKeyDesc>{ctrl_shift_v});
}

TEST(FakeOpener, RecordsCallsAndRevealsOnlyWhatExists) {
  const auto folder = std::filesystem::temp_directory_path();
  FakeOpener opener;
  EXPECT_TRUE(opener.open("relative name.txt"));
  EXPECT_TRUE(opener.open_folder(folder));
  EXPECT_TRUE(opener.reveal(folder));
  // reveal looks at the file system and gives the system's own text for a missing path.
  const auto missing = opener.reveal(folder / "velmoranth-missing-file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outer(), "No such file or directory");

  EXPECT_TRUE(opener.open_package("update.deb"));
  // From here open fails with this text, although the folder exists.
  opener.fail_with("the desktop said no");
  const auto failed = opener.open(folder);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().outer(), "the desktop said no");

  // Both failed requests are in the list too: a call is recorded whether or not it succeeds.
  EXPECT_EQ(opener.calls(),
            (std::vector<OpenerCall>{{OpenerAction::Open, "relative name.txt"},
                                     {OpenerAction::OpenFolder, folder},
                                     {OpenerAction::Reveal, folder},
                                     {OpenerAction::Reveal, folder / "velmoranth-missing-file"},
                                     {OpenerAction::OpenPackage, "update.deb"},
                                     {OpenerAction::Open, folder}}));
}

}  // namespace
