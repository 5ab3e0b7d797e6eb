/*
 * Sends the update commands through the handler that setup installed and compares their answers,
 * the emitted events, the recorded exits and the data folder. A loopback server plays the update
 * feed and the package host. Endpoints, key and opener are put in place before set_up(), since
 * setup builds the application from them. The test with a real opener runs in a child process with
 * its own home and PATH.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "commands/recorded_reply.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "shell/setup_fixture.hpp"
#include "store/history.hpp"
#include "support/desktop_child.hpp"
#include "support/log_capture.hpp"
#include "updater/loopback_http_server.hpp"
#include "updater/minisign_tool.hpp"

namespace {

using namespace std::chrono_literals;
using velmoranth_desktop_lib::commands::ReplyAnswer;
using velmoranth_test::LoopbackHttpServer;
using velmoranth_test::ScriptedResponse;

constexpr const char* no_updates = "이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)";
// The same text is expected as the command's answer and as the event's payload. It leaves out the
// feed's url and signature, and notes is null because the feed gave none.
constexpr const char* offered = R"({"version":"9.9.9","current":"0.1.0","notes":null})";

class UpdateRows : public velmoranth_test::SetupFixture {
 protected:
  // Returns the one answer to a command once the runtime has settled. No answer, or more than one,
  // becomes a failed answer with a text of its own, so the caller's comparison fails instead of
  // reading a missing value. EXPECT is used because ASSERT cannot stand in a function that returns
  // a value.
  ReplyAnswer call(std::string name, std::chrono::milliseconds settle_limit = 10s) {
    velmoranth_test::RecordedReply recorded;
    // As the page bridge hands them over: through the handler setup installed.
    app.command_handler(
        {.window = "main", .name = name, .args = std::string("{}"), .reply = recorded.reply(name)});
    EXPECT_TRUE(harness.runtime.settle(settle_limit));
    return recorded.only().value_or(ReplyAnswer{false, "not exactly one answer"});
  }

  LoopbackHttpServer server;
};

TEST_F(UpdateRows, WithoutAnUpdateAddressTheRowsSayItAndTheDailyCheckStaysSilent) {
  velmoranth_test::LogCapture logs;
  set_up();
  EXPECT_EQ(call("check_update"), (ReplyAnswer{false, no_updates}));
  EXPECT_EQ(call("install_update"), (ReplyAnswer{false, no_updates}));
  // One second past the 20 s at which the next test sees the daily check report, so a check that
  // did run would have shown itself.
  ASSERT_TRUE(harness.clock.advance(21s));
  EXPECT_TRUE(events.payloads("update-available").empty());
  // The start line only.
  EXPECT_EQ(logs.messages("velmoranth_desktop_lib").size(), 1u);
}

TEST_F(UpdateRows, TheFeedOfTheConfiguredAddressAnswersTheCommandAndTheDailyCheck) {
  server.serve("/velmoranth/updates/latest.json",
               ScriptedResponse::ok(R"({"version":"9.9.9","url":"https://example.invalid/p.deb","signature":"c2ln"})",
                                    "application/json"));
  context.updater.endpoints = {server.url("/velmoranth/updates/latest.json")};
  set_up();
  EXPECT_EQ(call("check_update"), (ReplyAnswer{true, offered}));
  // Asking by command answers the caller only; the event belongs to the daily check.
  EXPECT_TRUE(events.payloads("update-available").empty());

  // Brackets the moment of the daily check: nothing at 19 s, the event at 19 + 1 = 20 s.
  ASSERT_TRUE(harness.clock.advance(19s));
  EXPECT_TRUE(events.payloads("update-available").empty());
  ASSERT_TRUE(harness.clock.advance(1s));
  EXPECT_EQ(events.payloads("update-available"), std::vector<std::string>{offered});
}

// The hooks the installation runs once the installer has the package: the history to disk, then the exit.
TEST_F(UpdateRows, TheInstallationsHooksFlushTheHistoryAndExitThroughTheApplication) {
  set_up();
  velmoranth_core::engine::change_history(engine(), [](velmoranth_core::engine::EngineState& state) {
    velmoranth_core::store::HistoryEntry added;
    added.id = "before-update";
    state.history.push_back(added);
    return velmoranth_core::engine::HistoryChange{.changed = true, .removed = {}};
  });
  // The clock is not advanced after the change, so the save does not depend on time passing.
  // Flushing alone must not end the program, hence the check between the two hooks.
  shell->commands.updater.flush_history();
  EXPECT_TRUE(exits.empty());
  shell->commands.updater.exit_process(0);
  EXPECT_EQ(exits, std::vector<int>{0});
  const auto saved = velmoranth_core::store::load_history(harness.data_dir(), 10).kept;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].id, "before-update");
  EXPECT_EQ(shell->commands.updater.data_dir, harness.data_dir());
}

// The installer is the desktop's handler for the package, reached through xdg-open; one that gives up a
// second after it started has installed nothing.
TEST_F(UpdateRows, AnInstallerThatFailsAMomentAfterItStartedLeavesTheProgramRunningWithItsText) {
  // Has to come first: write_program() and the keys below write under HOME, which is a scratch
  // folder only in the child. The parent has its result by now and returns.
  if (!velmoranth_test::in_desktop_child()) return;
  // Found before the system's xdg-open because the child's program folder leads PATH. It outlives
  // its start by a second, then fails with a text on stderr.
  velmoranth_test::write_program("xdg-open", "sleep 1\necho 'dpkg: error processing archive' >&2\nexit 2\n");
  velmoranth_test::MinisignKeyPair keys(velmoranth_test::desktop_home(), "release");
  ASSERT_TRUE(keys.created());
  const std::string package = "package of 9.9.9";
  server.serve("/pkg/velmoranth_9.9.9_amd64.deb", ScriptedResponse::ok(package));
  // Signs the very bytes the server hands out, with the key configured below, so that the install
  // gets as far as opening the package.
  const std::string signature = keys.sign(package, false, "velmoranth 9.9.9 linux-x86_64-deb");
  server.serve("/feed", ScriptedResponse::ok(R"({"version":"9.9.9","url":")" +
                                                 server.url("/pkg/velmoranth_9.9.9_amd64.deb") +
                                                 R"(","signature":")" + signature + R"("})",
                                             "application/json"));
  context.updater.endpoints = {server.url("/feed")};
  context.updater.pubkey = keys.pubkey_base64();
  services.opener = std::make_shared<velmoranth_desktop_lib::platform::linux_desktop::XdgOpener>();
  set_up();

  // The longer limit leaves room for the download and the script's one-second sleep. The last line
  // of the script's stderr ends up in the answer.
  EXPECT_EQ(
      call("install_update", 60s),
      (ReplyAnswer{
          false, "업데이트 확인 실패: the update package cannot be opened: dpkg: error processing archive"}));
  EXPECT_TRUE(exits.empty());
  // The downloaded package must be gone but the folder must exist, as is_empty() throws on a
  // missing path.
  const auto updates = harness.data_dir() / "updates";
  EXPECT_TRUE(std::filesystem::is_empty(updates));
}

}  // namespace
