// The pointer and the RandR monitors of a private Xvfb laid out as two monitors by xrandr.

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include "platform/x11/x11_pointer_monitors.hpp"
#include "support/x_session.hpp"

namespace {

namespace platform = velmoranth_desktop_lib::platform;
namespace x11 = velmoranth_desktop_lib::platform::x11;
using platform::MonitorArea;
using velmoranth_test::Child;
using velmoranth_test::Xvfb;

int run_xrandr(const std::string& display, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xrandr");
  Child xrandr(arguments, display, Child::Pipes{});
  return xrandr.wait();
}

void move_pointer(const std::string& display, std::int16_t x, std::int16_t y) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

TEST(X11PointerMonitors, TheMonitorUnderTheCursorIsTheWholeMonitorItIsOn) {
  // A 1280 x 1024 monitor left of a 1920 x 1080 primary one.
  Xvfb x("3200x1080x24");
  ASSERT_EQ(run_xrandr(x.display(), {"--setmonitor", "left", "1280/338x1024/270+0+0", "none"}), 0);
  // The screen's one output goes to the primary monitor, so no monitor of its own covers the whole root.
  ASSERT_EQ(run_xrandr(x.display(), {"--setmonitor", "*primary", "1920/508x1080/286+1280+0", "screen"}), 0);
  auto opened = x11::X11PointerMonitors::open(x.display());
  ASSERT_TRUE(opened) << opened.error().full();
  auto& screens = **opened;

  move_pointer(x.display(), 300, 700);
  const auto cursor = screens.cursor_position();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->x, 300);
  EXPECT_EQ(cursor->y, 700);
  EXPECT_EQ(screens.monitor_at(*cursor), (MonitorArea{0, 0, 1280, 1024}));
  EXPECT_EQ(screens.monitor_at({1280, 0}), (MonitorArea{1280, 0, 1920, 1080}));
  // Below the smaller monitor no monitor is.
  EXPECT_EQ(screens.monitor_at({300, 1050}), std::nullopt);
}

}  // namespace
