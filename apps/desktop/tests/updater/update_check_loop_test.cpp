/*
 * Drives the periodic update check with a manual clock, so days pass without real waiting. A test
 * starts the loop as a task on the runtime, advances the clock and then counts feed requests,
 * emitted events and log lines. The last test runs the check and install commands on the same
 * runtime without the loop.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/fake/manual_clock.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "updater/update_commands.hpp"
#include "updater/updater_fixture.hpp"

namespace velmoranth_test {
namespace {

using namespace std::chrono_literals;
using namespace velmoranth_desktop_lib::updater;
using velmoranth_core::runtime::Runtime;
using velmoranth_core::runtime::fake::ManualClock;

class UpdateCheckLoopTest : public UpdaterTest {
 protected:
  // The task owns its settings and callback, since the loop outlives this call. The lambda is
  // mutable because both are moved out of its captures.
  void start(UpdaterSettings loop_settings) {
    EmitEvent emit = [this](std::string_view name, std::string_view payload) { record_event(name, payload); };
    runtime.spawn([this, loop_settings = std::move(loop_settings), emit = std::move(emit)]() mutable {
      return update_check_loop(runtime, clock, std::move(loop_settings), std::move(emit));
    });
  }

  std::vector<std::string> messages() const { return log.messages("velmoranth_desktop_lib"); }

  LogCapture log;
  // Must stay declared before the clock, which is constructed from it and destroyed first.
  Runtime runtime;
  ManualClock clock{runtime};
};

TEST_F(UpdateCheckLoopTest, ChecksAfter20SecondsThenADayAfterEachCycleAndAnnouncesEveryTime) {
  serve_release("0.2.0", "package");
  start(settings());
  // One second short of the first check; the next second makes 20.
  ASSERT_TRUE(clock.advance(19s));
  EXPECT_EQ(server.requests_for("/feed"), 0U);
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(server.requests_for("/feed"), 1U);
  const std::pair<std::string, std::string> announcement = {
      "update-available", R"({"version":"0.2.0","current":"0.1.0","notes":"Fixes"})"};
  EXPECT_EQ(hooks.copy_events(), std::vector{announcement});
  EXPECT_EQ(messages(), std::vector<std::string>{"새 버전 0.2.0"});

  // 86,399 + 1 seconds is one day, counted from the end of the first cycle.
  ASSERT_TRUE(clock.advance(86'399s));
  EXPECT_EQ(server.requests_for("/feed"), 1U);
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(server.requests_for("/feed"), 2U);
  EXPECT_EQ(hooks.copy_events(), (std::vector{announcement, announcement}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"새 버전 0.2.0", "새 버전 0.2.0"}));
  // The loop announces an update but leaves the download to the install command.
  EXPECT_EQ(server.requests_for("/pkg/velmoranth_0.2.0_amd64.deb"), 0U);
}

TEST_F(UpdateCheckLoopTest, AFailedOrEmptyCheckSendsNothingAndTriesAgainADayLater) {
  server.serve("/feed", ScriptedResponse::ok("not a feed"));
  start(settings());
  ASSERT_TRUE(clock.advance(20s));
  EXPECT_EQ(server.requests_for("/feed"), 1U);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, velmoranth_core::util::LogLevel::Debug);
  // The leading n makes the parser expect null, and the o in column 2 breaks that.
  EXPECT_EQ(lines[0].message, "update check: invalid update feed: expected `null` at line 1 column 2");

  server.serve("/feed", ScriptedResponse::status_only(204));
  ASSERT_TRUE(clock.advance(86'400s));
  EXPECT_EQ(server.requests_for("/feed"), 2U);
  // The count still includes the line from the failed check, so the 204 answer added none.
  EXPECT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(hooks.copy_events().empty());
  // One sleeper means the loop is waiting for its next cycle.
  EXPECT_EQ(clock.sleepers(), 1U);
}

TEST_F(UpdateCheckLoopTest, WithoutEndpointsEndsSilentlyAtTheFirstCheck) {
  UpdaterSettings none = settings();
  none.endpoints.clear();
  start(none);
  ASSERT_TRUE(clock.advance(20s));
  // No sleeper is left, so the loop has ended and did not merely skip a check.
  EXPECT_EQ(clock.sleepers(), 0U);
  ASSERT_TRUE(clock.advance(3 * 86'400s));
  EXPECT_TRUE(hooks.copy_events().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheckLoopTest, CommandsRunAsTasksOnTheRuntime) {
  serve_release("0.2.0", "package");
  auto checked = runtime.block_on(check_update(runtime, settings()));
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked.value(), R"({"version":"0.2.0","current":"0.1.0","notes":"Fixes"})");

  EmitEvent emit = [this](std::string_view name, std::string_view payload) { record_event(name, payload); };
  auto installed = runtime.block_on(install_update(runtime, settings(), std::move(emit)));
  ASSERT_TRUE(installed.ok()) << installed.error().outer();
  // The exit is a recorded step here, so the test process goes on and can inspect it.
  EXPECT_EQ(hooks.copy_steps().back(), "exit 0");
  EXPECT_EQ(hooks.copy_events(),
            (std::vector<std::pair<std::string, std::string>>{{"update-progress", "1"}}));
}

}  // namespace
}  // namespace velmoranth_test
