#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quick/quick_state.hpp"
#include "setup.hpp"
#include "support/fake_window_service.hpp"
#include "support/recording_event_bus.hpp"
#include "window_ops.hpp"

using namespace velmoranth_desktop_lib;
using velmoranth_test::FakeWindowService;
using velmoranth_test::RecordingEventBus;
using Calls = std::vector<std::string>;

namespace {

struct Shell {
  explicit Shell(std::vector<std::string> arguments = {"/usr/bin/velmoranth"})
      : app{context, windows, quick, events, std::move(arguments), "/data", {}, {}, {}} {}
  config::AppContext context;
  FakeWindowService windows;
  quick::QuickState quick;
  RecordingEventBus events;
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
  shell.windows.failing = {"unminimize", "show"};
  show_main_window(shell.windows);
  EXPECT_EQ(shell.windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));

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

TEST(WindowOps, SecondLaunchShowsTheMainWindowWhateverItsArguments) {
  Shell shell;
  shell.windows.windows["main"].minimized = true;
  on_second_instance(shell.app, {"/usr/bin/velmoranth", "--hidden"}, "/home/kim");
  EXPECT_EQ(shell.windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(shell.windows.windows["main"].visible);
}

TEST(Setup, ShowsTheMainWindowUnlessLaunchedHidden) {
  const struct {
    std::vector<std::string> arguments;
    bool hidden;
  } cases[] = {
      {{"/usr/bin/velmoranth"}, false},
      {{"/usr/bin/velmoranth", "--hidden"}, true},
      {{"/usr/bin/velmoranth", "--other", "--hidden", "x"}, true},
      {{"--hidden"}, true},
      {{"/usr/bin/velmoranth", "-hidden"}, false},
      {{"/usr/bin/velmoranth", "--hidden=1"}, false},
      {{"/usr/bin/velmoranth", "--Hidden"}, false},
      {{"/usr/bin/velmoranth", " --hidden"}, false},
      {{"/usr/bin/velmoranth", "--hidden\xff"}, false},
  };
  for (const auto& c : cases) {
    Shell shell(c.arguments);
    ASSERT_TRUE(setup_app(shell.app).ok());
    EXPECT_EQ(shell.windows.windows["main"].visible, !c.hidden) << c.arguments.back();
    EXPECT_FALSE(shell.windows.windows["quick"].visible);
    const Calls expected =
        c.hidden ? Calls{"hide main"} : Calls{"unminimize main", "show main", "set_focus main"};
    EXPECT_EQ(shell.windows.calls, expected) << c.arguments.back();
  }
}
