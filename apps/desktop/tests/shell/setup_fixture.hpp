/*
 * Lets a test run setup_app against fakes and then inspect what it did to each of them. A test
 * first adjusts app, services or the harness, then calls set_up() for a run that must succeed or
 * run_setup() to look at a failure. A successful set_up() keeps the ShellState in shell, which
 * engine() reads, so engine() is valid only after it. Declaration order matters, because app and
 * services are built from the members above them.
 */
#pragma once

// Application setup over one scratch data folder with fakes for every service: the engine's of the engine
// harness (manual clock, loopback listener, discovery and watcher off), a fake tray, windows, hot keys,
// opener and event bus. Main-thread jobs run at once on the calling thread.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/fake/fake_window_system.hpp"
#include "autostart/autostart.hpp"
#include "config/app_context.hpp"
#include "engine/engine.hpp"
#include "platform/fake/fake_hot_key_service.hpp"
#include "platform/fake/fake_opener.hpp"
#include "quick/quick_state.hpp"
#include "shell/setup.hpp"
#include "support/engine_harness.hpp"
#include "support/fake_tray.hpp"
#include "support/fake_window_service.hpp"
#include "support/recording_event_bus.hpp"

namespace velmoranth_test {

class SetupFixture : public ::testing::Test {
 protected:
  // A destructor body runs before the members are destroyed, so tasks still queued finish while
  // the fakes they may use exist. Unlike in set_up(), a failed settle does not fail the test here.
  ~SetupFixture() override { static_cast<void>(harness.runtime.settle()); }

  // Hands the result to the caller and leaves shell empty, so engine() must not be used after
  // calling this directly.
  velmoranth_core::util::Result<std::unique_ptr<velmoranth_desktop_lib::ShellState>> run_setup() {
    return velmoranth_desktop_lib::setup_app(app, services);
  }
  // Runs setup, which must succeed, and lets the engine's first tasks finish.
  velmoranth_desktop_lib::ShellState& set_up() {
    auto made = run_setup();
    EXPECT_TRUE(made) << (made ? "" : made.error().full());
    // EXPECT_TRUE only records the failure and goes on, and there would be no ShellState to return
    // a reference to. The exception ends the test.
    if (!made) throw std::runtime_error("setup failed");
    // Stored in the fixture so that the returned reference stays valid for the rest of the test.
    shell = std::move(made).value();
    EXPECT_TRUE(harness.runtime.settle());
    return *shell;
  }
  velmoranth_core::engine::Engine engine() const { return *velmoranth_desktop_lib::commands::started_engine(shell->commands); }

  EngineHarness harness;
  FakeWindowService windows;
  RecordingEventBus events;
  FakeTray tray;
  // The test and services share this object, so calls made during setup can be read here
  // afterwards.
  std::shared_ptr<velmoranth_desktop_lib::platform::FakeHotKeyService> hot_keys =
      std::make_shared<velmoranth_desktop_lib::platform::FakeHotKeyService>();
  std::shared_ptr<velmoranth_desktop_lib::platform::FakeOpener> opener =
      std::make_shared<velmoranth_desktop_lib::platform::FakeOpener>();
  std::shared_ptr<velmoranth_core::apps::fake::FakeWindowSystem> window_system =
      std::make_shared<velmoranth_core::apps::fake::FakeWindowSystem>();
  velmoranth_desktop_lib::config::AppContext context;
  velmoranth_desktop_lib::quick::QuickState quick;
  std::vector<int> exits;
  // Counts calls to login_start.enable in services, which always succeeds; its is_enabled always
  // answers true.
  int login_enables = 0;
  // Setup reaches start at login through its services only.
  const velmoranth_core::util::Result<velmoranth_desktop_lib::autostart::AutostartManager> unused_login_start =
      velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::Other, "not in tests");
  // Exit codes are collected in exits instead of ending the process. A test that needs other
  // launch arguments replaces app.arguments before setup runs.
  velmoranth_desktop_lib::App app{context,
                                  windows,
                                  quick,
                                  events,
                                  unused_login_start,
                                  {"/usr/bin/velmoranth"},
                                  harness.data_dir(),
                                  [this](int code) { exits.push_back(code); },
                                  {},
                                  {},
                                  {}};
  // These are defaults that a test may overwrite before setup. paste_keystroke is an empty
  // function, which stands for a desktop without a keyboard to send to, and init_logging does
  // nothing, so log lines are not written to the data folder.
  velmoranth_desktop_lib::SetupServices services{
      .runtime = harness.runtime,
      .clock = harness.faults,
      .credentials = harness.credentials,
      .clipboard = harness.clipboard,
      .network = harness.network,
      .discovery = harness.discovery,
      .clipboard_watcher = harness.watcher,
      .window_system = window_system,
      .hot_keys = hot_keys,
      .opener = opener,
      .tray = tray,
      .login_start = {.is_enabled = [] { return velmoranth_core::util::Result<bool>(true); },
                      .enable =
                          [this] {
                            ++login_enables;
                            return velmoranth_core::util::Status();
                          }},
      .post_to_main_thread = [](std::function<void()> job) { job(); },
      .hide_quick_window = [] {},
      .paste_keystroke = {},
      .init_logging = [](const std::filesystem::path&) {},
      .host_name = [] { return std::optional<std::string>("office-pc.local"); },
      .os_label = [] { return std::optional<std::string>("Debian GNU/Linux 12 (bookworm)"); },
      .engine_options = harness.config(),
      .check_mark_limit = std::chrono::seconds(1)};
  // Declared last, so it is destroyed first, while the app, services and fakes that setup worked
  // with still exist.
  std::unique_ptr<velmoranth_desktop_lib::ShellState> shell;
};

}  // namespace velmoranth_test
