/*
 * Checks how the desktop host prepares to start: the application context is built from an icon
 * loader passed in, the embedded window icon is decoded to pixels, and a body is run on a thread
 * with a requested stack size. Failures travel as results or log lines, so the tests inspect error
 * texts and captured messages and expect no exception to reach them.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "config/window_icon.hpp"
#include "startup/stack_thread.hpp"
#include "support/log_capture.hpp"

using namespace velmoranth_desktop_lib;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;

TEST(AppContext, AFailedIconLoadOnlyLeavesTheIconOut) {
  velmoranth_test::LogCapture log;
  // The loader is handed in as a callable, so the test can force the failure. The error must end
  // as one log line and an empty icon, with both windows still described.
  const auto context = config::build_app_context([] {
    return velmoranth_core::util::Result<velmoranth_core::media::RgbaImage>(
        Error(ErrorKind::NotFound, "no icon"));
  });
  EXPECT_FALSE(context.default_window_icon.has_value());
  EXPECT_EQ(log.messages("velmoranth_desktop_lib"),
            std::vector<std::string>{
                "failed to load the default window icon from the application icon resource: no icon"});
  ASSERT_EQ(context.windows.size(), 2u);
  EXPECT_EQ(context.windows[0].label, "main");
  EXPECT_EQ(context.windows[1].label, "quick");
}

TEST(AppContext, TheWindowIconIsTheEmbeddedApplicationIcon) {
  const auto icon = config::load_embedded_window_icon();
  ASSERT_TRUE(icon.ok()) << icon.error().full();
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  // The rounded square leaves the corners transparent and fills the middle.
  EXPECT_EQ(icon->pixels[3], 0);
  // Pixels are four bytes each in rows of 256, alpha last: row 128, column 128 is pixel 32896, so
  // its alpha is byte 131587.
  EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(StackThread, RunsTheBodyOnAThreadWithTheStackAsked) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(startup::run_on_stack_thread(startup::context_stack_bytes, [&] {
                pthread_attr_t attributes;
                // A failed ASSERT here leaves only the lambda. The stack then stays 0 and
                // other_thread false, so the checks after the call fail too.
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
                pthread_attr_getstacksize(&attributes, &stack);
                pthread_attr_destroy(&attributes);
                other_thread = !pthread_equal(caller, pthread_self());
              }).ok());
  EXPECT_TRUE(other_thread);
  // The system may round a stack size up, so more than asked is accepted.
  EXPECT_GE(stack, startup::context_stack_bytes);

  // An exception leaving the body must come back to the caller as an error carrying its text,
  // since one that escapes a thread ends the process.
  const auto failed = startup::run_on_stack_thread(startup::context_stack_bytes,
                                                   [] { throw std::runtime_error("no configuration"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().outer(), "no configuration");

  // No system gives a thread a stack of half the address space.
  const auto refused = startup::run_on_stack_thread(std::size_t{1} << 62, [] {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().outer().find("unable to create thread with"), std::string::npos);
}
