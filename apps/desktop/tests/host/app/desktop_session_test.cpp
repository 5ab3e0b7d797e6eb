// The session the program's tests run in: what a launch reaches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "host/app/desktop_session.hpp"

using namespace velmoranth_test;
using ::testing::HasSubstr;

// A server started with the session's display number in another network namespace, as another test's may
// be, takes over the display's socket file. A program launched in the session still reaches the session's
// server: its screen, not the other one's.
TEST(DesktopSession, ALaunchReachesItsOwnServerAfterAnotherNamespacesServerTookTheDisplaysSocketFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "the session's network namespace needs root";
  DesktopSession session(DesktopSession::WindowManager::Probe, {.screen = "640x480x24", .monitors = {}});
  ASSERT_TRUE(session.ok()) << "the ip command could not make the namespace";

  LoopbackNamespace elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  Pipe ready;
  Child other({"ip", "netns", "exec", elsewhere.name(), "Xvfb", session.display(), "-displayfd", "3",
               "-nolisten", "tcp", "-screen", "0", "64x64x24"},
              "", Child::Pipes{-1, -1, ready.write_end});
  ready.close_write();
  // It names the display once it accepts clients, by then holding the socket file.
  const std::optional<Bytes> reported = read_all(ready.read_end, app_deadline());
  ASSERT_TRUE(reported && !reported->empty()) << "the other server did not start";

  const auto launch = session.launch("sh", {"-c", "xdpyinfo | grep dimensions >&2"});
  const std::string screen = launch->error_output();
  ASSERT_EQ(launch->wait_exit(app_deadline()), 0) << screen;
  EXPECT_THAT(screen, HasSubstr("640x480 pixels"));
}
