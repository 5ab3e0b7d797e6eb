// A drag that the page starts on a frameless window, as the real window manager carries it out: the
// pointer's button is held (through the server's test extension), the page asks for the move, the pointer
// moves, and the window goes with it.

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QGuiApplication>

#include "host/bridge/page_fixture.hpp"
#include "host/calls/call_router.hpp"
#include "support/openbox.hpp"
#include "support/x_properties.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_test;
namespace host = velmoranth_desktop_lib::host;
namespace autostart = velmoranth_desktop_lib::autostart;

namespace {

// The test's own connection to the process's display.
class TestDisplay {
 public:
  TestDisplay() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~TestDisplay() { xcb_disconnect(connection_); }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  xcb_atom_t atom(const std::string& name) { return velmoranth_test::intern_atom(connection_, name); }
  bool has_property(xcb_window_t window, const std::string& name) {
    return velmoranth_test::has_property(connection_, window, name);
  }
  // Where the window's top-left corner is on the screen.
  std::optional<std::pair<int, int>> position(xcb_window_t window) {
    auto* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    if (reply == nullptr) return std::nullopt;
    const std::pair<int, int> at{reply->dst_x, reply->dst_y};
    std::free(reply);
    return at;
  }
  void pointer_to(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
  void button(bool down) { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, 0, 0); }
  // Every request sent so far has been handled by the server.
  void round_trip() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_window_t root() const { return root_; }

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : 0,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    round_trip();
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

}  // namespace

TEST(WindowDrag, AMoveThePageStartsWhileTheButtonIsHeldFollowsThePointer) {
  TestDisplay x;
  ScratchFolder home;
  Openbox openbox(std::getenv("DISPLAY"));

  PageProfile pages;
  host::QtWindowService windows;
  velmoranth_core::util::Result<autostart::AutostartManager> login_start(
      autostart::AutostartManager(home.path() / "autostart", "/usr/bin/velmoranth", {"--hidden"}));
  host::PluginServices services{windows, login_start};
  std::function<void(velmoranth_desktop_lib::commands::CommandCall)> application;
  auto main = pages.window(
      "main",
      [&](velmoranth_desktop_lib::commands::CommandCall call) {
        host::route_page_call(services, application, std::move(call));
      },
      false);
  windows.add(main.get());
  main->show_window();
  const auto client = static_cast<xcb_window_t>(main->winId());
  ASSERT_TRUE(wait_until([&] { return x.has_property(client, "WM_STATE"); }));
  // Placed and shown: nothing of the manager's own moves the window from here on.
  ASSERT_TRUE(openbox.sync());
  const auto before = x.position(client);
  ASSERT_TRUE(before.has_value());

  const int start_x = before->first + 150;
  const int start_y = before->second + 100;
  x.pointer_to(start_x, start_y);
  x.button(true);
  // A page hears of a press only after the toolkit has taken it, and the move starts from the press the
  // toolkit last saw; the call made here has no press of its own to wait for.
  ASSERT_TRUE(wait_until([] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); }));
  ASSERT_EQ(page_call(main->page(), 1, "1, \"plugin:window|start_dragging\", '{}'"), "ok null");
  // The program's request to move has reached the server, and the manager has taken the pointer for
  // the move, before the pointer goes anywhere.
  xcb_connection_t* program = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
  ASSERT_TRUE(openbox.sync());
  for (int step = 1; step <= 10; ++step) x.pointer_to(start_x + 12 * step, start_y + 7 * step);
  x.button(false);

  ASSERT_TRUE(openbox.sync());
  EXPECT_EQ(x.position(client), std::make_pair(before->first + 120, before->second + 70));
}
