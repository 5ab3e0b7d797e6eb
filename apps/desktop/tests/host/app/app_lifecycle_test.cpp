// The real program under Xvfb and openbox, each test one launch (or a race of two) with its later launches:
// what a start maps, closing and minimising, second launches, the exit signals and failed start-ups.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/desktop_session.hpp"

using namespace velmoranth_test;
namespace fs = std::filesystem;

namespace {

class DesktopApp : public ::testing::Test {
 protected:
  void SetUp() override { start(DesktopSession::WindowManager::Openbox); }

  void start(DesktopSession::WindowManager window_manager) {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the program runs in a network namespace of its own, which needs root";
    session.emplace(window_manager);
    ASSERT_TRUE(session->ok()) << "the ip command could not make the namespace";
  }

  XProbe& x() { return session->x(); }

  // Both windows of the process, once it has made them.
  std::pair<xcb_window_t, xcb_window_t> windows_of(const Launch& launch) {
    std::optional<xcb_window_t> main;
    std::optional<xcb_window_t> quick;
    const bool found = x().wait_until(
        [&] {
          main = x().window_titled(launch.pid(), main_title);
          quick = x().window_titled(launch.pid(), quick_title);
          return main && quick;
        },
        app_deadline());
    EXPECT_TRUE(found) << "the program made no main and quick window";
    return {main.value_or(XCB_WINDOW_NONE), quick.value_or(XCB_WINDOW_NONE)};
  }

  // The window titled `title`, once it carries the hints that the program writes on each native window it
  // makes (the web view may replace the first one with another after it starts).
  xcb_window_t window_with_hints(const Launch& launch, const std::string& title) {
    std::optional<xcb_window_t> window;
    EXPECT_TRUE(x().wait_until(
        [&] {
          window = x().window_titled(launch.pid(), title);
          return window && x().text(*window, "_GTK_THEME_VARIANT") == "dark";
        },
        app_deadline()))
        << title << " has no hints";
    return window.value_or(XCB_WINDOW_NONE);
  }

  // Whether the process answers a ping: its event loop runs, and every request it made before (a map
  // among them) has reached the display. Asked again of whichever window carries the title now.
  bool answers_ping(const Launch& launch, const std::string& title) {
    const Deadline deadline = app_deadline();
    while (std::chrono::steady_clock::now() < deadline) {
      const auto window = x().window_titled(launch.pid(), title);
      if (window &&
          x().ping(*window, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1))))
        return true;
    }
    return false;
  }

  bool shown_and_active(xcb_window_t window) {
    return x().wait_until([&] { return x().viewable(window) && x().active_window() == window; },
                          app_deadline());
  }

  // A later launch: it must hand over and end with 0.
  void launch_again(const std::vector<std::string>& arguments) {
    const auto later = session->launch(program, arguments);
    EXPECT_EQ(later->wait_exit(app_deadline()), 0) << later->error_output();
  }

  bool managed(xcb_window_t window) {
    const auto clients = x().client_list();
    return std::find(clients.begin(), clients.end(), window) != clients.end();
  }

  std::optional<DesktopSession> session;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST_F(DesktopApp, AStartShowsOnlyMainAndOnlyAnExitWithACodeEndsIt) {
  // Each page sets its window's theme from the settings once it runs, the hidden quick window's too, which
  // may come before or after the checks below: the dark choice agrees with the configured theme, whereas
  // the default, following the system, removes the hint.
  fs::create_directories(session->data_folder());
  std::ofstream(session->data_folder() / "config.json") << R"({"settings": {"theme": "dark"}})";
  const auto app = session->launch(program, {});
  const xcb_window_t main = windows_of(*app).first;
  ASSERT_TRUE(shown_and_active(main)) << app->error_output();

  // The main window as configured.
  EXPECT_EQ(x().size(main), (std::pair{980, 640}));
  EXPECT_EQ(x().size_hints(main).min, (std::pair{720, 460}));
  EXPECT_EQ(x().text(main, "_GTK_THEME_VARIANT"), "dark");
  const auto icon = x().cardinals(main, "_NET_WM_ICON");
  bool has_256 = false;
  for (std::size_t at = 0; at + 1 < icon.size(); at += 2 + std::size_t{icon[at]} * icon[at + 1]) {
    has_256 = has_256 || (icon[at] == 256 && icon[at + 1] == 256);
  }
  EXPECT_TRUE(has_256) << "the window icon has no 256-pixel image";

  // The quick window exists, hidden, with what the window manager needs when it is shown.
  const xcb_window_t quick = window_with_hints(*app, quick_title);
  EXPECT_FALSE(x().viewable(quick));
  EXPECT_FALSE(managed(quick));
  EXPECT_EQ(x().size_hints(quick).min, (std::pair{520, 580}));
  EXPECT_EQ(x().size_hints(quick).max, (std::pair{520, 580}));
  EXPECT_EQ(x().cardinals(quick, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
  const auto states = x().atom_names(quick, "_NET_WM_STATE");
  EXPECT_TRUE(contains(states, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(contains(states, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(contains(states, "_NET_WM_STATE_STICKY"));
  EXPECT_EQ(x().text(quick, "_GTK_THEME_VARIANT"), "dark");
  const auto motif = x().cardinals(quick, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_EQ(motif[2], 0u) << "the quick window has decorations";

  x().screenshot(fs::path(VELMORANTH_SHOTS) / "main-window.png");

  // Closing through the window manager only hides.
  x().request_close(main);
  ASSERT_TRUE(x().wait_until([&] { return !x().viewable(main); }, app_deadline()));
  EXPECT_TRUE(app->running());

  launch_again({"--hidden"});
  EXPECT_TRUE(shown_and_active(main));

  // A minimise as soon as the hand-over shows the window wins: nothing the hand-over asked for brings the
  // window back.
  x().request_close(main);
  ASSERT_TRUE(x().wait_until([&] { return !x().viewable(main); }, app_deadline()));
  launch_again({"--hidden"});
  ASSERT_TRUE(x().wait_until([&] { return x().viewable(main); }, app_deadline()));
  x().request_minimise(main);
  ASSERT_TRUE(x().wait_until([&] { return x().wm_state(main) == 3u && !x().viewable(main); }, app_deadline()));
  EXPECT_FALSE(x().wait_until([&] { return x().viewable(main); },
                              std::chrono::steady_clock::now() + std::chrono::seconds(2)))
      << "the minimised window came back";
  launch_again({});
  EXPECT_TRUE(shown_and_active(main));
  EXPECT_EQ(x().wm_state(main), 1u);

  // Two at once: both hand over, the first instance stays the only one.
  {
    const auto one = session->launch(program, {});
    const auto two = session->launch(program, {"--hidden"});
    EXPECT_EQ(one->wait_exit(app_deadline()), 0) << one->error_output();
    EXPECT_EQ(two->wait_exit(app_deadline()), 0) << two->error_output();
  }
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(x().viewable(main));

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}

class HiddenStart : public DesktopApp {
 protected:
  // The probe in the window manager's place sees every map request, and the answers to its pings.
  void SetUp() override { start(DesktopSession::WindowManager::Probe); }
};

TEST_F(HiddenStart, MapsNothing) {
  const auto app = session->launch(program, {"--hidden"});
  windows_of(*app);
  // Set-up is over once the event loop runs.
  ASSERT_TRUE(answers_ping(*app, main_title)) << app->error_output();
  EXPECT_EQ(x().map_requests(), std::vector<std::string>{});

  // The same check sees a window that is shown: a later launch asks for the main window, only.
  launch_again({});
  EXPECT_TRUE(x().wait_until([&] { return !x().map_requests().empty(); }, app_deadline()));
  EXPECT_TRUE(answers_ping(*app, main_title));
  EXPECT_EQ(x().map_requests(), std::vector<std::string>{main_title});

  app->signal(SIGINT);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
}

TEST_F(HiddenStart, AnEngineThatCannotStartEndsWith101BeforeAnyWindowIsMapped) {
  // The engine's media folder cannot be made: a file has its name.
  fs::create_directories(session->data_folder());
  std::ofstream(session->data_folder() / "media") << "x";
  const auto app = session->launch(program, {});
  EXPECT_EQ(app->wait_exit(app_deadline()), 101);
  const std::string said = app->error_output();
  const std::string expected = "building the application failed: ";
  const std::size_t at = said.find(expected);
  ASSERT_NE(at, std::string::npos) << said;
  const std::string reason = said.substr(at, said.find('\n', at) - at);
  EXPECT_NE(reason.find("media"), std::string::npos) << reason;
  EXPECT_NE(read_text(session->data_folder() / "logs" / "velmoranth.log").find(reason), std::string::npos);
  EXPECT_EQ(x().map_requests(), std::vector<std::string>{});
}

TEST_F(DesktopApp, OfTwoFirstLaunchesAtOnceOneRunsAndShowsItsWindow) {
  const auto one = session->launch(program, {});
  const auto two = session->launch(program, {});
  // Whichever lost the race hands over and ends.
  std::optional<int> ended;
  Launch* survivor = nullptr;
  ASSERT_TRUE(x().wait_until(
      [&] {
        if (!one->running()) {
          ended = one->wait_exit(app_deadline());
          survivor = two.get();
        } else if (!two->running()) {
          ended = two->wait_exit(app_deadline());
          survivor = one.get();
        }
        return ended.has_value();
      },
      app_deadline()));
  EXPECT_EQ(ended, 0);
  const auto [main, quick] = windows_of(*survivor);
  EXPECT_TRUE(shown_and_active(main));
  EXPECT_TRUE(survivor->running());
  survivor->signal(SIGTERM);
  EXPECT_EQ(survivor->wait_exit(app_deadline()), 0);
}

// The first instance is held in its start, before it has any application or window, for as long as the test
// wants: longer than a later launch waits for an answer.
TEST_F(DesktopApp, ALaterLaunchWhileTheFirstIsStartingHandsOverAndTheWindowComesUpOnceItRuns) {
  const fs::path gate = session->home() / "start-gate";
  // Hidden: only the later launch's hand-over shows the main window.
  const auto first =
      session->launch(VELMORANTH_PAGE_HOST, {"--hidden"}, {"VELMORANTH_TEST_START_GATE=" + gate.string()});
  ASSERT_EQ(first->report_line(app_deadline()), "claimed") << (first->signal(SIGKILL), first->error_output());

  launch_again({});
  std::ofstream{gate};
  const xcb_window_t main = windows_of(*first).first;
  EXPECT_TRUE(shown_and_active(main));
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_exit(app_deadline()), 0) << first->error_output();
}

TEST_F(DesktopApp, AFailedStartUpEndsWith101AndSaysWhy) {
  // The data folder cannot be made: its parent is a file.
  const fs::path blocked = session->home() / "not-a-folder";
  std::ofstream(blocked) << "x";
  const auto no_folder = session->launch(program, {}, {"XDG_DATA_HOME=" + blocked.string()});
  EXPECT_EQ(no_folder->wait_exit(app_deadline()), 101);
  EXPECT_NE(no_folder->error_output().find("cannot create the application data folder " + blocked.string()),
            std::string::npos);

  // No X display: the text on standard error and in the log file.
  const auto no_display = session->launch(program, {}, {"DISPLAY"});
  EXPECT_EQ(no_display->wait_exit(app_deadline()), 101);
  const std::string expected = "no X display: DISPLAY is not set";
  EXPECT_NE(no_display->error_output().find(expected), std::string::npos);
  EXPECT_NE(
      read_text(session->data_folder() / "logs" / "velmoranth.log").find("start-up failed: " + expected),
      std::string::npos);
}

// The history saver gathers changes for 500 ms; a copy made just before the end must not wait for it.
TEST_F(DesktopApp, ACopyMadeJustBeforeSigtermIsInTheHistoryFileAfterwards) {
  const auto app = session->launch(program, {});
  ASSERT_TRUE(shown_and_active(windows_of(*app).first)) << app->error_output();
  const fs::path text = session->home() / "clip.txt";
  std::ofstream(text) << "마지막 복사 \"따옴표\"";
  // xclip says on descriptor 3 when it has handed the content over, i.e. when the watcher has read it.
  const auto clip = session->launch(
      "/bin/sh", {"-c", "exec /usr/bin/xclip -selection clipboard -verbose \"$0\" 2>&3", text.string()});
  bool read = false;
  while (!read) {
    const auto line = clip->report_line(app_deadline());
    ASSERT_TRUE(line) << "the program never read the clipboard";
    read = line->find("selection request number 2") != std::string::npos;
  }
  // The copy's read may still be under way: the end waits for it, and the saver would write only 500 ms
  // later.
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(app_deadline()), 0);
  const std::string history = read_text(session->data_folder() / "history.json");
  EXPECT_NE(history.find("마지막 복사 \\\"따옴표\\\""), std::string::npos) << history;
}
