/*
 * Runs the whole of setup through SetupFixture and checks what can be seen from outside: log
 * lines, bus payloads, the tray, hot keys, start at login and window calls. Each test changes app,
 * services or the data folder first, because setup acts on what it finds when it is called. The
 * failure tests also pin the order of the steps: the engine starts before the tray is built, and
 * start at login and the main window come after both. The parameterised suites cover the quick
 * window's hooks and shortcuts that cannot be registered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/window_ops.hpp"
#include "commands/recorded_reply.hpp"
#include "engine/engine.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "logbuf/log_sink.hpp"
#include "platform/unavailable_hot_key_service.hpp"
#include "quick/quick_presets.hpp"
#include "shell/setup_fixture.hpp"
#include "store/config.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = velmoranth_core::engine;
using namespace std::chrono_literals;
using velmoranth_desktop_lib::TrayMenuEntry;
using velmoranth_test::LogCapture;
using Calls = std::vector<std::string>;

constexpr std::string_view target = "velmoranth_desktop_lib";

class Setup : public velmoranth_test::SetupFixture {};

TEST_F(Setup, StartsTheEngineAndLeavesTheShellRunning) {
  // Must exist before set_up(), as the start line is logged during setup.
  LogCapture logs;
  auto& shell = set_up();
  const engine::Engine started = engine();
  // The harness clock moves only when told to; this lets engine work due within 40ms run before
  // the checks below.
  ASSERT_TRUE(harness.clock.advance(40ms));

  EXPECT_EQ(started->config.platform, "linux");
  // The fixture's host name is "office-pc.local"; the device name drops the ".local".
  EXPECT_EQ(started->config.defaultDeviceName, "office-pc");
  EXPECT_EQ(started->config.dataDir, harness.data_dir());
  EXPECT_EQ(logs.messages(target), std::vector<std::string>{"Velmoranth 0.1.0 시작 (Debian GNU/Linux 12 (bookworm))"});

  // The engine's first snapshot reached the pages, as the serializer writes it.
  const auto snapshots = events.payloads("snapshot");
  ASSERT_EQ(snapshots.size(), 1u);
  // The expected snapshot is built from the engine now, so this holds only while the engine's
  // state has not changed since the first one was sent.
  EXPECT_EQ(snapshots[0], engine::serialize_snapshot(engine::build_snapshot(started, true)));

  // The saved shortcut (none yet) is the default preset.
  EXPECT_EQ(hot_keys->registered(),
            std::vector<velmoranth_desktop_lib::quick::HotKeyDesc>{
                *velmoranth_desktop_lib::quick::quick_preset_hot_key("ctrl+shift+v")});

  // Asserted, not just expected, because the lines below dereference it.
  ASSERT_TRUE(tray.built);
  EXPECT_EQ(tray.built->id, "main");
  EXPECT_EQ(tray.built->tooltip, "Velmoranth");
  EXPECT_FALSE(tray.built->menu_on_left_click);
  using Kind = TrayMenuEntry::Kind;
  EXPECT_EQ(tray.built->menu, (std::vector<TrayMenuEntry>{{Kind::Item, "open", "Velmoranth 열기"},
                                                          {Kind::Item, "send", "현재 클립보드 보내기"},
                                                          {Kind::Separator, "", ""},
                                                          {Kind::CheckItem, "pause", "동기화 일시정지"},
                                                          {Kind::Separator, "", ""},
                                                          {Kind::Item, "quit", "종료"}}));
  // A 32 × 32 PNG.
  const auto& png = tray.built->icon_png;
  ASSERT_GT(png.size(), 24u);
  // The first byte of a PNG file is not a letter; the name follows it at bytes 1 to 3.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // PNG stores width at bytes 16 to 19 and height at bytes 20 to 23, highest byte first. 32 is
  // therefore 0, 0, 0, 32, with its value in bytes 19 and 23.
  EXPECT_EQ(png[19], 32);
  EXPECT_EQ(png[23], 32);
  // The first snapshot came after the tray: it set the mark.
  EXPECT_EQ(tray.marks, (std::vector<std::pair<std::string, bool>>{{"pause", false}}));

  EXPECT_EQ(login_enables, 1);
  EXPECT_EQ(windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
  EXPECT_TRUE(shell.commands.engine.with([](const auto& slot) { return slot.has_value(); }));
  // Setup installs the exit hook itself; it stays unset when the engine fails to start, as a later
  // test checks.
  EXPECT_TRUE(app.exit_hook);
  EXPECT_TRUE(exits.empty());
}

TEST_F(Setup, AHiddenLaunchLeavesTheMainWindowHidden) {
  app.arguments = {"/usr/bin/velmoranth", "--hidden"};
  set_up();
  // A hidden launch asks for the window to be hidden rather than merely not showing it, and makes
  // no other window call.
  EXPECT_EQ(windows.calls, Calls{"hide main"});
  EXPECT_FALSE(windows.windows["main"].visible);
}

TEST_F(Setup, AnEngineThatCannotStartEndsSetupWithItsOutermostTextBeforeTrayAndShortcut) {
  fs::create_directories(harness.data_dir());
  // A regular file takes the place of a folder the engine needs, which makes its start fail.
  std::ofstream(harness.data_dir() / "media") << "not a folder";
  auto made = run_setup();
  ASSERT_FALSE(made);
  // Starting the engine directly on the same broken folder supplies the expected text, so the test
  // does not hard-code a message. Setup's full error equals only the outer part of this one: the
  // underlying causes are not passed on.
  const auto direct = engine::prepare_engine(harness.runtime, harness.config());
  ASSERT_FALSE(direct);
  EXPECT_EQ(made.error().full(), direct.error().outer());
  // Zero builds, no hot key calls and no login start show that setup stopped at the engine and did
  // not go on with the later steps.
  EXPECT_EQ(tray.builds, 0);
  EXPECT_TRUE(hot_keys->calls().empty());
  EXPECT_EQ(login_enables, 0);
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_FALSE(app.exit_hook);
}

TEST_F(Setup, ATrayThatCannotBeBuiltEndsSetupWithItsError) {
  // The fake tray fails with this text, which setup must return unchanged.
  tray.failing = "no menu";
  auto made = run_setup();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().full(), "no menu");
  // Start at login and the main window come after the tray, so a failed tray leaves both
  // untouched.
  EXPECT_EQ(login_enables, 0);
  EXPECT_TRUE(windows.calls.empty());
}

// The real log sink, set up once per process: no other test here installs it.
TEST_F(Setup, ALogsEntryThatIsAFileLeavesTheStartLineInTheRingOnly) {
  ASSERT_EQ(velmoranth_core::logbuf::installed(), nullptr);
  fs::create_directories(harness.data_dir());
  // With a file of this name in the way, the log folder cannot be created.
  std::ofstream(harness.data_dir() / "logs") << "";
  // Replaces the fixture's do-nothing function with the real one, which has to happen before
  // set_up().
  services.init_logging = velmoranth_core::logbuf::init;
  set_up();
  const auto lines = velmoranth_core::logbuf::recent_lines(1000);
  const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Velmoranth 0.1.0 시작 (Debian GNU/Linux 12 (bookworm))") != std::string::npos;
  });
  EXPECT_TRUE(logged);
  // The file is left as it was, and the tray below shows that logging without a folder does not
  // stop setup.
  EXPECT_TRUE(fs::is_regular_file(harness.data_dir() / "logs"));
  EXPECT_TRUE(tray.built);
}

// label becomes the last part of the test's name, keystroke decides whether a paste function is
// supplied, and reply is the exact answer that quick_paste must give.
struct QuickSeamCase {
  const char* label;
  bool keystroke;
  velmoranth_desktop_lib::commands::ReplyAnswer reply;
};

class SetupQuickSeams : public velmoranth_test::SetupFixture,
                        public ::testing::WithParamInterface<QuickSeamCase> {};

// The quick window's native hide and paste keystroke reach the commands and the close request; without a
// keystroke the commands keep their refusal.
TEST_P(SetupQuickSeams, TheQuickWindowsHideAndPasteKeystrokeReachTheCommandsAndTheCloseRequest) {
  int hides = 0;
  int keystrokes = 0;
  services.hide_quick_window = [&hides] { ++hides; };
  // Otherwise paste_keystroke stays empty, which is the case where the command has to refuse.
  if (GetParam().keystroke) {
    services.paste_keystroke = [&keystrokes] {
      ++keystrokes;
      return velmoranth_core::util::Status();
    };
  }
  set_up();
  velmoranth_core::store::HistoryEntry entry;
  entry.id = "words";
  entry.kind = velmoranth_core::store::ClipKind::Text;
  entry.text = "plain words";
  // The entry goes straight into the engine's state, so that the id "words" in the command below
  // has something to find.
  engine().with_state([&](engine::EngineState& state) { state.history = {entry}; });

  velmoranth_test::RecordedReply recorded;
  app.command_handler({.window = "quick",
                       .name = "quick_paste",
                       .args = std::string(R"({"id":"words","paste":true})"),
                       .reply = recorded.reply("quick_paste")});
  // The answer may come from queued work, so the runtime has to settle before the reply is read.
  EXPECT_TRUE(harness.runtime.settle());
  EXPECT_EQ(recorded.only(), GetParam().reply);
  // The window is hidden once in both cases, so a refused paste does not leave it open.
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(keystrokes, GetParam().keystroke ? 1 : 0);

  // Cleared so that the last check sees only what the close request does.
  windows.calls.clear();
  EXPECT_TRUE(velmoranth_desktop_lib::on_close_requested(app, "quick"));
  // Closing the quick window goes through the same hook as the command, taking the count from 1 to
  // 2, and does not touch the window service.
  EXPECT_EQ(hides, 2);
  EXPECT_TRUE(windows.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupQuickSeams,
    ::testing::Values(QuickSeamCase{"keyboard", true, {true, "true"}},
                      QuickSeamCase{"no_keyboard", false,
                                    {false, "there is no keyboard to send the paste keystroke to"}}),
    [](const ::testing::TestParamInfo<QuickSeamCase>& info) { return std::string(info.param.label); });

// saved is written to the config as the quick shortcut, stand_in swaps in a service without hot
// keys, and warning is the whole expected message.
struct ShortcutCase {
  const char* saved;
  bool stand_in;
  const char* warning;
};

class SetupShortcut : public velmoranth_test::SetupFixture, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(SetupShortcut, AShortcutThatCannotBeRegisteredIsOneWarningAndStartUpGoesOn) {
  velmoranth_core::store::Config stored;
  stored.settings.quickShortcut = GetParam().saved;
  // Written before set_up(), since setup takes the shortcut from the stored config.
  harness.write_config(stored);
  if (GetParam().stand_in) {
    services.hot_keys = std::make_shared<velmoranth_desktop_lib::platform::UnavailableHotKeyService>();
  }
  LogCapture logs;
  set_up();
  std::vector<std::string> warnings;
  // Warnings of every log target are collected, so an unrelated warning during start-up fails the
  // test as well.
  for (const auto& line : logs.lines()) {
    if (line.level == velmoranth_core::util::LogLevel::Warn) warnings.push_back(line.message);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{GetParam().warning});
  EXPECT_TRUE(tray.built);
  EXPECT_EQ(windows.calls, (Calls{"unminimize main", "show main", "set_focus main"}));
}

// The two rows fail at different points: the first has a working service but a shortcut text that
// cannot be understood, the second has a service that cannot register hot keys at all. Both
// warnings carry the same prefix, followed by the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupShortcut,
    ::testing::Values(ShortcutCase{"hyper+q", false, "quick paste shortcut: 알 수 없는 단축키: hyper+q"},
                      ShortcutCase{"", true,
                                   "quick paste shortcut: 단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 "
                                   "있음): 전역 단축키 기능이 없는 환경"}));

}  // namespace
