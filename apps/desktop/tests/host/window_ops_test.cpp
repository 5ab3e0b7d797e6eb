/*
 * Checks how requests to show, hide and close windows turn into calls on a window service. A test
 * builds a Shell, calls one of the free functions under test with its app or its windows, then
 * reads the fake service's call list and window states. The fake and the app share that state, so
 * a test that needs set-up calls clears the list before the step it measures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_ops.hpp"
#include "quick/quick_state.hpp"
#include "support/fake_window_service.hpp"
#include "support/recording_event_bus.hpp"

using namespace velmoranth_desktop_lib;
using velmoranth_test::FakeWindowService;
using velmoranth_test::RecordingEventBus;
using Calls = std::vector<std::string>;

namespace {

struct Shell {
  explicit Shell(std::vector<std::string> arguments = {"/usr/bin/velmoranth"})
      : app{context, windows, quick, events, login_start, std::move(arguments), "/data", {}, {}, {}, {}} {}
  config::AppContext context;
  FakeWindowService windows;
  quick::QuickState quick;
  RecordingEventBus events;
  velmoranth_core::util::Result<autostart::AutostartManager> login_start =
      autostart::AutostartManager("/config/autostart", "/usr/bin/velmoranth", {"--hidden"});
  // Members are initialised in the order they are declared, and app is built from the others, so
  // it has to stay last.
  App app;
};

}  // namespace

TEST(WindowOps, ShowMainWindowSendsEveryRequestInOrderWhateverFails) {
  Shell shell;
  shell.windows.windows["main"].minimized = true;
  show_main_window(shell.windows);
  EXPECT_EQ(shell.windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_FALSE(shell.windows.windows["main"].minimized);
  EXPECT_TRUE(shell.windows.windows["main"].visible);
  EXPECT_TRUE(shell.windows.windows["main"].focused);

  shell.windows.calls.clear();
  // The fake now fails the first two requests, yet the list must match the first run: a failed
  // request does not cut the sequence short.
  shell.windows.failing = {"unminimize", "show"};
  show_main_window(shell.windows);
  EXPECT_EQ(shell.windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));

  // With no window called main, both calls must return normally and leave the quick window hidden.
  FakeWindowService no_main({"quick"});
  show_main_window(no_main);
  hide_main_window(no_main);
  EXPECT_FALSE(no_main.windows["quick"].visible);
}

TEST(WindowOps, CloseRequestsArePreventedAndHide) {
  Shell shell;
  show_main_window(shell.windows);
  (void)shell.windows.show("quick");
  shell.windows.calls.clear();

  EXPECT_TRUE(on_close_requested(shell.app, "main"));
  EXPECT_TRUE(on_close_requested(shell.app, "quick"));
  EXPECT_EQ(shell.windows.calls, (Calls{"hide main", "hide quick"}));
  EXPECT_FALSE(shell.windows.windows["main"].visible);
  EXPECT_FALSE(shell.windows.windows["quick"].visible);

  // A hide that fails still keeps the window.
  shell.windows.failing = {"hide"};
  EXPECT_TRUE(on_close_requested(shell.app, "main"));
}

TEST(WindowOps, TheQuickWindowsCloseGoesThroughItsOwnHideOnceSetUp) {
  Shell shell;
  int hides = 0;
  // With this hook set, closing the quick window runs the hook once and sends no "hide quick" to
  // the service, while main is still hidden directly.
  shell.app.hide_quick_window = [&hides] { ++hides; };
  EXPECT_TRUE(on_close_requested(shell.app, "quick"));
  EXPECT_TRUE(on_close_requested(shell.app, "main"));
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(shell.windows.calls, Calls{"hide main"});
}

TEST(WindowOps, SecondLaunchShowsTheMainWindowWhateverItsArguments) {
  Shell shell;
  shell.windows.windows["main"].minimized = true;
  on_second_instance(shell.app, {"/usr/bin/velmoranth", "--hidden"}, "/home/kim");
  EXPECT_EQ(shell.windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(shell.windows.windows["main"].visible);
}
