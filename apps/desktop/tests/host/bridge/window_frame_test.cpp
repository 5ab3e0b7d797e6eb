// What the window service reads of a window's frame. A window manager builds a frame around a window it
// maps, and takes it down when the window is unmapped; in between the window stands in a frame window of a
// pixel with no extents set, and the toolkit may take the frame it sees then for the window's.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include <QWindow>

#include "host/bridge/page_fixture.hpp"
#include "host/windows/qt_windows.hpp"

using namespace velmoranth_test;
namespace host = velmoranth_desktop_lib::host;
using velmoranth_desktop_lib::PhysicalSize;

TEST(WindowFrame, AHiddenWindowIsMeasuredAndPlacedByItselfAfterTheToolkitSawItsFrameHalfBuilt) {
  PageProfile pages;
  host::QtWindowService windows;
  const auto quick = pages.window(
      "quick", [](velmoranth_desktop_lib::commands::CommandCall) {}, false);
  windows.add(quick.get());
  quick->show_window();
  ASSERT_TRUE(wait_until([&] { return quick->windowHandle()->isExposed(); }));

  // The frame in the making: the window put into a window of 1 x 1 pixels, then moved in it, which the
  // toolkit takes for a move of the window and measures its frame for.
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(manager), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data->root;
  const xcb_window_t frame = xcb_generate_id(manager);
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, frame, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const auto client = static_cast<xcb_window_t>(quick->winId());
  xcb_reparent_window(manager, client, frame, 0, 0);
  const std::uint32_t inside[] = {1, 1};
  xcb_configure_window(manager, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, inside);
  xcb_flush(manager);
  ASSERT_TRUE(wait_until([&] { return quick->geometry().topLeft() == QPoint(1, 1); }));

  // Hidden before anything else moves it; unmapped, it has no frame.
  ASSERT_TRUE(windows.hide("quick").ok());
  const auto size = windows.outer_size("quick");
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, (PhysicalSize{quick->width(), quick->height()})) << size->width << " x " << size->height;
  // And it goes where it is placed: no frame it seemed to have is taken off the spot.
  ASSERT_TRUE(windows.set_outer_position("quick", {200, 100}).ok());
  EXPECT_EQ(quick->geometry().topLeft(), QPoint(200, 100));
  xcb_disconnect(manager);
}
