// The in-process page tests: real web engine pages in a QApplication on an Xvfb display of their own.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "host/bridge/url_schemes.hpp"
#include "host/startup/engine_flags.hpp"
#include "support/x_session.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  velmoranth_test::Xvfb display("1280x800x24");
  ::setenv("DISPLAY", display.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The web engine's sandbox cannot start as root, and Xvfb has no GPU.
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
  velmoranth_desktop_lib::host::set_engine_flags();
  velmoranth_desktop_lib::host::register_url_schemes();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
