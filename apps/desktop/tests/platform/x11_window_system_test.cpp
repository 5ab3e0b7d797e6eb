/*
 * Tests how X11WindowSystem lists, identifies and activates windows, against real X servers with
 * and without a window manager. Each test starts a WindowSession, opens windows described by short
 * strings, and compares the answers with the ids it got back in the same order. The session has to
 * exist before connect(), which needs its display. Later tests take away the client process ids,
 * pause the server or stop it, and expect empty answers instead of errors or hangs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/app_ref.hpp"
#include "apps/window_list.hpp"
#include "platform/window_system.hpp"
#include "platform/x11/window_system.hpp"
#include "support/scratch_folder.hpp"
#include "support/window_session.hpp"

namespace {

namespace apps = velmoranth_core::apps;
using velmoranth_core::store::AppRef;
using velmoranth_desktop_lib::platform::x11::WindowSystemLimits;
using velmoranth_desktop_lib::platform::x11::X11WindowSystem;
using velmoranth_test::WindowManager;
using velmoranth_test::WindowSession;
using velmoranth_test::WindowSessionOptions;

// So wide that only a hang reaches them, for tests that are not about time limits.
WindowSystemLimits patient_limits() {
  WindowSystemLimits limits;
  limits.reply = std::chrono::seconds(10);
  // Zero leaves no pause before a new connection is tried; DisplayGoneGivesNothing sets an hour
  // for the opposite effect.
  limits.reconnect = std::chrono::milliseconds(0);
  limits.first_connect = std::chrono::seconds(30);
  return limits;
}

std::shared_ptr<X11WindowSystem> connect(const WindowSession& session,
                                         const WindowSystemLimits& limits = patient_limits()) {
  auto windows = X11WindowSystem::connect(session.display(), limits);
  // Throwing ends the test with the connection's own error text, where returning null would crash
  // at the first use.
  if (!windows) throw std::runtime_error(windows.error().full());
  return std::move(*windows);
}

// What the listing says of each window, by window.
std::map<apps::WindowHandle, apps::TopLevelWindow> listed(apps::WindowSystem& windows) {
  std::map<apps::WindowHandle, apps::TopLevelWindow> by_window;
  // Keyed by window, so a window listed twice counts once and the order of the listing is lost.
  for (const apps::TopLevelWindow& window : windows.top_level_windows()) by_window[window.window] = window;
  return by_window;
}

const AppRef test_windows_app{"test_windows", "test_windows"};

TEST(X11WindowSystemManaged, ListsClientWindowsByTheRules) {
  WindowSession session({.manager = WindowManager::Openbox});
  // Each string describes one window and ids keeps their order. The third sets a process id but no
  // title, which is why its last flag is expected to be false below.
  const auto ids = session.start_windows({"wm_name=Plain", "net_wm_name=Named", "pid",
                                          "unmapped,wm_name=Hidden", "iconic,wm_name=Minimised",
                                          "dock,wm_name=Panel", "desktop,wm_name=Background", "huge_title"});
  auto windows = connect(session);
  const auto by_window = listed(*windows);

  // Eight windows less the unmapped one, the dock and the desktop leave five.
  EXPECT_EQ(by_window.size(), 5u);
  EXPECT_EQ(by_window.at(ids[0]), (apps::TopLevelWindow{ids[0], true, true}));
  EXPECT_EQ(by_window.at(ids[1]), (apps::TopLevelWindow{ids[1], true, true}));
  EXPECT_EQ(by_window.at(ids[2]), (apps::TopLevelWindow{ids[2], true, false}));
  EXPECT_FALSE(by_window.contains(ids[3])) << "never mapped, so never managed";
  EXPECT_EQ(by_window.at(ids[4]), (apps::TopLevelWindow{ids[4], true, true})) << "a minimised window counts";
  EXPECT_FALSE(by_window.contains(ids[5])) << "docks are left out";
  EXPECT_FALSE(by_window.contains(ids[6])) << "desktop backgrounds are left out";
  EXPECT_EQ(by_window.at(ids[7]), (apps::TopLevelWindow{ids[7], true, true}));

  // Visible titled windows, one entry each.
  EXPECT_EQ(apps::list_window_apps(*windows), std::vector<AppRef>(4, test_windows_app));
}

TEST(X11WindowSystemManaged, ActivatedWindowComesToTheFront) {
  WindowSession session({.manager = WindowManager::Openbox});
  const auto ids = session.start_windows({"wm_name=First", "wm_name=Second"});
  auto windows = connect(session);
  // The manager focuses new windows as it takes them; that must be over, or its late steps would pass
  // for the activation's.
  ASSERT_TRUE(session.wait_until([&] { return session.settled_focus().has_value(); }));

  // The first window comes round again at the end, so bringing back a window that was in front
  // before is covered too.
  for (const xcb_window_t window : {ids[0], ids[1], ids[0]}) {
    ASSERT_TRUE(windows->activate(window, 0));
    // The manager carries out the activation in its own time, so the result is polled for instead
    // of read once.
    EXPECT_TRUE(session.wait_until([&] { return windows->foreground() == window; })) << window;
    EXPECT_EQ(session.settled_focus(), window);
  }
  EXPECT_EQ(windows->foreground(), ids[0]);
  EXPECT_EQ(apps::window_exe_name(*windows, ids[0]), test_windows_app);
}

TEST(X11WindowSystemManaged, ProgramComesFromTheServerNotFromTheWindowsWord) {
  WindowSession session({.manager = WindowManager::Openbox});
  auto windows = connect(session);

  // xmessage sets no process id of its own; the manager gives it the focus.
  const xcb_window_t message = session.start_xmessage();
  ASSERT_TRUE(session.wait_until([&] { return windows->foreground() == message; }));
  EXPECT_EQ(windows->program_file_name(message), "xmessage");

  // A window that claims to be this test program.
  const auto ids = session.start_windows({"wm_name=Liar,machine,pid=" + std::to_string(::getpid())});
  // The window names this test's process id, yet the answer is the program that really opened it.
  EXPECT_EQ(windows->program_file_name(ids[0]), "test_windows");
}

TEST(X11WindowSystemUnmanaged, RootChildrenAndTheFocusWithoutAManager) {
  WindowSession session;
  auto windows = connect(session);
  EXPECT_EQ(windows->foreground(), 0u) << "the focus follows the pointer at first";

  // With no manager the root's children are listed directly, so the unmapped window appears here,
  // marked as not visible, while the managed listing leaves it out.
  const auto ids = session.start_windows({"wm_name=One", "net_wm_name=Two", "unmapped,wm_name=Three", ""});
  const auto by_window = listed(*windows);
  EXPECT_EQ(by_window.at(ids[0]), (apps::TopLevelWindow{ids[0], true, true}));
  EXPECT_EQ(by_window.at(ids[1]), (apps::TopLevelWindow{ids[1], true, true}));
  EXPECT_EQ(by_window.at(ids[2]), (apps::TopLevelWindow{ids[2], false, true}));
  EXPECT_EQ(by_window.at(ids[3]), (apps::TopLevelWindow{ids[3], true, false}));
  // The hidden windows of our own connections are among the root's children but never listed as programs.
  EXPECT_EQ(apps::list_window_apps(*windows), std::vector<AppRef>(2, test_windows_app));

  // Without a manager, activating raises and focuses the window itself.
  for (const xcb_window_t window : {ids[1], ids[0]}) {
    ASSERT_TRUE(windows->activate(window, 0));
    // No polling is needed here: no manager stands in between, and the focus has moved by the time
    // activate() returns.
    EXPECT_EQ(windows->foreground(), window);
  }
  EXPECT_FALSE(windows->activate(ids[2], 0)) << "an unmapped window cannot take the focus";

  // The focus on a window inside a top-level window counts for that top-level window.
  const auto holder = session.start_windows({"wm_name=Holder,focus_child"});
  EXPECT_EQ(windows->foreground(), holder[0]);

  const xcb_window_t message = session.start_xmessage();
  ASSERT_TRUE(windows->activate(message, 0));
  EXPECT_EQ(windows->foreground(), message);
  EXPECT_EQ(windows->program_file_name(message), "xmessage");
}

TEST(X11WindowSystemUnmanaged, ProgramFileNameOfARenamedOrRemovedProgram) {
  WindowSession session;
  velmoranth_test::ScratchFolder folder;
  // The name joins a valid two-byte character (C3 AB) with a lone FF, which Linux allows in a file
  // name but UTF-8 does not. The FF is expected back as U+FFFD.
  const std::filesystem::path copy = folder.path() / "t\xC3\xABst\xFF";
  std::filesystem::copy_file(VELMORANTH_TEST_WINDOWS, copy);
  const auto ids = session.start_windows({"wm_name=Copy"}, copy.string());
  auto windows = connect(session);

  EXPECT_EQ(windows->program_file_name(ids[0]), "t\xC3\xABst\xEF\xBF\xBD");
  // The program keeps running without its file. Linux then adds " (deleted)" to the target of the
  // process's exe link, and the expected name must not show it.
  std::filesystem::remove(copy);
  EXPECT_EQ(windows->program_file_name(ids[0]), "t\xC3\xABst\xEF\xBF\xBD");
  EXPECT_EQ(apps::window_exe_name(*windows, ids[0]),
            (AppRef{"t\xC3\xABst\xEF\xBF\xBD", "t\xC3\xABst\xEF\xBF\xBD"}));
  EXPECT_EQ(windows->program_file_name(0), std::nullopt);
  // This is 2^32, one past the largest 32-bit window id; cut down to 32 bits it would turn into 0.
  EXPECT_EQ(windows->program_file_name(0x1'0000'0000), std::nullopt);
}

TEST(X11WindowSystemWithoutClientPids, TheWindowsOwnProcessIdCountsOnlyForThisMachine) {
  // The server does not tell client process ids here, so what a window says about itself is all
  // there is to go by.
  WindowSession session({.client_pids = false});
  auto windows = connect(session);
  pid_t gone = 0;
  {
    velmoranth_test::Child quick({"true"}, "", {});
    gone = quick.pid();
    // Waiting reaps the child, so its process id no longer belongs to a running process when the
    // "Gone" window claims it.
    quick.wait();
  }
  const auto ids =
      session.start_windows({"wm_name=Local,pid,machine", "wm_name=Remote,pid,machine=elsewhere.invalid",
                             "wm_name=Unsaid,machine", "wm_name=Gone,machine,pid=" + std::to_string(gone)});
  // A name needs a process id, this machine's name and a live process. The others each miss one:
  // another machine, no process id, a process that has ended, and xmessage, which sets no process
  // id.
  EXPECT_EQ(windows->program_file_name(ids[0]), "test_windows");
  EXPECT_EQ(windows->program_file_name(ids[1]), std::nullopt);
  EXPECT_EQ(windows->program_file_name(ids[2]), std::nullopt);
  EXPECT_EQ(windows->program_file_name(ids[3]), std::nullopt);
  EXPECT_EQ(windows->program_file_name(session.start_xmessage()), std::nullopt);
}

TEST(X11WindowSystemUnmanaged, SilentServerGivesNothingWithinTheLimitAndIsUsedAgainOnceItAnswers) {
  WindowSession session;
  WindowSystemLimits limits = patient_limits();
  // Short, because every call below has to run into it while the server is paused.
  limits.reply = std::chrono::milliseconds(100);
  const auto ids = session.start_windows({"wm_name=One"});
  auto windows = connect(session, limits);
  // Sets a known focus before the pause, so that the foreground after resuming has one right
  // answer.
  ASSERT_TRUE(windows->activate(ids[0], 0));

  // A paused server keeps its connections open but answers nothing, so only the reply limit can
  // end a call.
  session.server().pause();
  // The later rounds check that calls made after a timeout still return in time and stay empty.
  for (int round = 0; round < 3; ++round) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(windows->foreground(), 0u);
    EXPECT_EQ(windows->program_file_name(ids[0]), std::nullopt);
    EXPECT_TRUE(windows->top_level_windows().empty());
    EXPECT_FALSE(windows->activate(ids[0], 0));
    // Four calls, each at most a few rounds of 100 ms; a hang would take forever.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
  session.server().resume();
  // The first answers after resuming may still be empty, so this polls until the focus set before
  // the pause is seen again.
  EXPECT_TRUE(session.wait_until([&] { return windows->foreground() == ids[0]; }));
  EXPECT_EQ(windows->program_file_name(ids[0]), "test_windows");
}

TEST(X11WindowSystemUnmanaged, DisplayGoneGivesNothing) {
  WindowSession session;
  const auto ids = session.start_windows({"wm_name=One"});
  // No new connection within the test: another test's server may take the freed display number at once,
  // and a connection to it would find that test's windows.
  WindowSystemLimits limits = patient_limits();
  limits.reconnect = std::chrono::hours(1);
  auto windows = connect(session, limits);
  // Unlike a pause, this ends the connection itself; the calls must still return the same empty
  // values.
  session.server().stop();
  EXPECT_EQ(windows->foreground(), 0u);
  EXPECT_EQ(windows->program_file_name(ids[0]), std::nullopt);
  EXPECT_TRUE(windows->top_level_windows().empty());
  EXPECT_FALSE(windows->activate(ids[0], 0));
}

TEST(MakeWindowSystem, WithoutADisplayThereAreNoWindows) {
  auto none =
      velmoranth_desktop_lib::platform::make_window_system({.display = "", .limits = patient_limits()});
  // An object comes back here too, so callers need no null check, and it answers as if there were
  // no windows.
  EXPECT_EQ(none->foreground(), 0u);
  EXPECT_TRUE(none->top_level_windows().empty());

  WindowSession session;
  const auto ids = session.start_windows({"wm_name=One"});
  auto real = velmoranth_desktop_lib::platform::make_window_system(
      {.display = session.display(), .limits = patient_limits()});
  // The same factory with a running server must find a real window, which shows that the empty
  // answers above do not come from the factory itself.
  EXPECT_EQ(listed(*real).count(ids[0]), 1u);
}

}  // namespace
