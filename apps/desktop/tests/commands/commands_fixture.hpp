#pragma once

// The commands over one prepared engine with fakes around it. Calls are answered into RecordedReply;
// `settle` lets asynchronous rows finish.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "commands/recorded_reply.hpp"
#include "quick/quick_state.hpp"
#include "support/engine_harness.hpp"

namespace velmoranth_test {

class CommandsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(std::move(prepared).value());
    context.engine.with([&](auto& slot) { slot = *engine; });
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
  velmoranth_desktop_lib::quick::QuickState quick;
  int hides = 0;
  velmoranth_desktop_lib::commands::CommandContext context{
      .runtime = harness.runtime,
      .engine = {},
      .windows = nullptr,
      .hot_keys = nullptr,
      .opener = nullptr,
      .quick = quick,
      .hide_quick_window = [this] { ++hides; }};
  velmoranth_desktop_lib::commands::CommandTable table;
};

}  // namespace velmoranth_test
