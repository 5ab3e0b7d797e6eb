// The page's quick_hide against the real shortcut handler and hide, in the order the program can see them:
// the page's ask to hide arrives as a command after any number of shortcut presses.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "quick/quick_presets.hpp"
#include "quick/quick_window.hpp"
#include "support/fake_window_service.hpp"

namespace velmoranth_test {
namespace {

namespace platform = velmoranth_desktop_lib::platform;
namespace quick = velmoranth_desktop_lib::quick;

// No cursor: the window opens where it was, which these tests do not look at.
struct NoScreens final : platform::PointerMonitors {
  std::optional<platform::ScreenPoint> cursor_position() override { return std::nullopt; }
  std::optional<platform::MonitorArea> monitor_at(platform::ScreenPoint) override { return std::nullopt; }
};

class QuickHideCommand : public CommandsFixture {
 protected:
  void SetUp() override {
    quick.shortcut.with([](auto& slot) { slot = quick::quick_preset_hot_key("ctrl+shift+v"); });
    editor = windows->add_window("editor");
    windows->set_foreground(editor);
    context.hide_quick_window = [this] { quick::hide_quick_window(shell); };
    context.quick_window_focused = [this] { return quick_window.windows["quick"].focused; };
  }

  void press_shortcut() {
    const quick::HotKeyDesc hot_key = *quick::quick_preset_hot_key("ctrl+shift+v");
    quick::on_quick_shortcut(
        shell, hot_key,
        platform::HotKeyEvent{
            .hotkey_id = hot_key.hotkey_id, .state = platform::HotKeyState::Pressed, .timestamp = 0});
  }
  bool shown() { return quick_window.windows["quick"].visible; }

  FakeWindowService quick_window;
  NoScreens screens;
  std::vector<std::string> opened;
  velmoranth_core::apps::WindowHandle editor = 0;
  quick::QuickWindowShell shell{
      .quick = quick,
      .windows = quick_window,
      .window_system = *windows,
      .screens = screens,
      .native_window = [](std::string_view) -> velmoranth_core::apps::WindowHandle { return 0; },
      .emit_to_all =
          [this](std::string_view name, std::string_view payload) {
            opened.push_back(std::string(name) + " " + std::string(payload));
          }};
};

TEST_F(QuickHideCommand, AHideSentForAShowingTheShortcutEndedLeavesTheNextShowingUp) {
  press_shortcut();
  press_shortcut();
  ASSERT_FALSE(shown());
  press_shortcut();
  ASSERT_TRUE(shown());
  EXPECT_EQ(opened, (std::vector<std::string>{"quick-open 1", "quick-open 2"}));

  // The first showing's page lost the focus to the shortcut's hide and asks only now.
  windows->set_foreground(0);
  EXPECT_EQ(answer("quick_hide", R"({"showing":1})"), success("null"));
  EXPECT_TRUE(shown());
  EXPECT_EQ(windows->foreground(), 0U) << "the foreground was handed back for a showing that is over";

  // The hide the second showing asks for is the real one.
  EXPECT_EQ(answer("quick_hide", R"({"showing":2})"), success("null"));
  EXPECT_FALSE(shown());
  EXPECT_EQ(windows->foreground(), editor);
}

// At a showing the window manager may pass the focus away and back in one burst; the page hears the loss
// after the window has it again.
TEST_F(QuickHideCommand, AHideForALossOfFocusHidesOnlyWhileTheFocusIsStillAway) {
  press_shortcut();
  ASSERT_TRUE(shown());
  ASSERT_TRUE(quick_window.windows["quick"].focused);
  EXPECT_EQ(answer("quick_hide", R"({"showing":1,"focusLost":true})"), success("null"));
  EXPECT_TRUE(shown()) << "a loss of focus that was already undone hid the window";

  // Escape is pressed in the focused window: its hide asks for no loss.
  EXPECT_EQ(answer("quick_hide", R"({"showing":1,"focusLost":false})"), success("null"));
  EXPECT_FALSE(shown());

  press_shortcut();
  ASSERT_TRUE(shown());
  quick_window.windows["quick"].focused = false;
  EXPECT_EQ(answer("quick_hide", R"({"showing":2,"focusLost":true})"), success("null"));
  EXPECT_FALSE(shown()) << "a loss of focus that holds left the window up";
  EXPECT_EQ(windows->foreground(), editor);
}

TEST_F(QuickHideCommand, AHideNamingNoShowingHidesWhateverIsShown) {
  for (const char* args : {"{}", R"({"showing":null})"}) {
    SCOPED_TRACE(args);
    press_shortcut();
    ASSERT_TRUE(shown());
    EXPECT_EQ(answer("quick_hide", args), success("null"));
    EXPECT_FALSE(shown());
  }
}

}  // namespace
}  // namespace velmoranth_test
