#pragma once

// The commands over one prepared engine with fakes around it. Calls are answered into RecordedReply;
// `settle` lets asynchronous rows finish.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/fake/fake_window_system.hpp"
#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "commands/desktop_commands.hpp"
#include "commands/recorded_reply.hpp"
#include "platform/fake/fake_hot_key_service.hpp"
#include "platform/fake/fake_opener.hpp"
#include "quick/quick_state.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {

class CommandsFixture : public ::testing::Test {
 protected:
  // Prepares the engine (no task running) of a configuration with these peers and this device id ("self"
  // unless given), with `history` as its history, and hands it to the commands. Once per test, before the
  // first call.
  void prepare(std::vector<velmoranth_core::store::PairedPeer> peers = {},
               std::vector<velmoranth_core::store::HistoryEntry> history = {},
               std::string device_id = "self") {
    velmoranth_core::store::Config stored;
    stored.deviceId = std::move(device_id);
    stored.peers = std::move(peers);
    harness.write_config(stored);
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(std::move(prepared).value());
    engine->with_state(
        [&](velmoranth_core::engine::EngineState& state) { state.history = std::move(history); });
    context.engine.with([&](auto& slot) { slot = *engine; });
  }

  // A file in the scratch folder (folders made as needed) holding `bytes`, or its own relative path.
  std::filesystem::path make_file(const std::filesystem::path& relative,
                                  std::optional<std::string> bytes = {}) {
    const auto file = harness.folder.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes.value_or(relative.string());
    return file;
  }

  std::vector<velmoranth_core::store::HistoryEntry> history() const {
    return engine->with_state(
        [](const velmoranth_core::engine::EngineState& state) { return state.history; });
  }

  // Calls `name` with JSON `args` and waits until the runtime is idle; the answers of the call.
  RecordedReply call(std::string name, std::string args = "{}",
                     velmoranth_desktop_lib::commands::CommandTable* rows = nullptr) {
    RecordedReply recorded;
    velmoranth_desktop_lib::commands::CommandCall call{
        .window = "main", .name = name, .args = std::move(args), .reply = recorded.reply(name)};
    velmoranth_desktop_lib::commands::invoke(rows ? *rows : table, context, std::move(call));
    EXPECT_TRUE(harness.runtime.settle());
    return recorded;
  }

  // The one answer of a call; a failed expectation when there is not exactly one.
  velmoranth_desktop_lib::commands::ReplyAnswer answer(std::string name, std::string args = "{}") {
    auto only = call(std::move(name), std::move(args)).only();
    EXPECT_TRUE(only) << "not exactly one answer";
    return only.value_or(failure("no answer"));
  }

  EngineHarness harness;
  std::optional<velmoranth_core::engine::Engine> engine;
  std::shared_ptr<velmoranth_desktop_lib::platform::FakeHotKeyService> hot_keys =
      std::make_shared<velmoranth_desktop_lib::platform::FakeHotKeyService>();
  std::shared_ptr<velmoranth_desktop_lib::platform::FakeOpener> opener =
      std::make_shared<velmoranth_desktop_lib::platform::FakeOpener>();
  std::shared_ptr<velmoranth_core::apps::fake::FakeWindowSystem> windows =
      std::make_shared<velmoranth_core::apps::fake::FakeWindowSystem>();
  velmoranth_desktop_lib::quick::QuickState quick;
  int hides = 0;
  velmoranth_desktop_lib::commands::CommandContext context{.runtime = harness.runtime,
                                                           .engine = {},
                                                           .windows = windows,
                                                           .hot_keys = hot_keys,
                                                           .opener = opener,
                                                           .updater = {},
                                                           .emit_event = {},
                                                           .quick = quick,
                                                           .hide_quick_window = [this] { ++hides; }};
  velmoranth_desktop_lib::commands::CommandTable table = velmoranth_desktop_lib::commands::desktop_commands();
};

}  // namespace velmoranth_test
