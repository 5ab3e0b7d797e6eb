#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/history_rules.hpp"
#include "engine/history_saver.hpp"
#include "store/history.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::store::HistoryEntry;

// An engine with only its history saver running, so that every write seen here is the saver's.
class HistorySaver : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(*prepared);
    harness.runtime.spawn(vm::engine::history_saver_loop(*engine));
    ASSERT_TRUE(harness.runtime.settle());
  }

  void add_entry(const std::string& id) {
    vm::engine::change_history(*engine, [&](EngineState& state) {
      HistoryEntry added;
      added.id = id;
      added.text = id;
      state.history.insert(state.history.begin(), added);
      return vm::engine::HistoryChange{.changed = true, .removed = {}};
    });
  }

  std::filesystem::path file() const { return harness.data_dir() / "history.json"; }

  // The ids in "history.json", newest first, after which the file is removed so that the next write shows.
  std::optional<std::vector<std::string>> take_written() {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(file());
    auto history = vm::store::parse_history(bytes);
    if (!history) return std::vector<std::string>{"unreadable: " + history.error().full()};
    std::vector<std::string> ids;
    for (const auto& entry : *history) ids.push_back(entry.id);
    return ids;
  }

  EngineHarness harness;
  std::optional<Engine> engine;
};

TEST_F(HistorySaver, WritesOnceHalfASecondAfterASingleChange) {
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(499ms));
  EXPECT_EQ(take_written(), std::nullopt);
  ASSERT_TRUE(harness.clock.advance(1ms));
  EXPECT_EQ(take_written(), std::vector<std::string>{"a"});
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, ChangesDuringTheWaitGoIntoThatWriteAndCauseOneMore) {
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(100ms));
  add_entry("b");
  ASSERT_TRUE(harness.clock.advance(300ms));
  add_entry("c");
  ASSERT_TRUE(harness.clock.advance(100ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"c", "b", "a"}));

  ASSERT_TRUE(harness.clock.advance(499ms));
  EXPECT_EQ(take_written(), std::nullopt);
  ASSERT_TRUE(harness.clock.advance(1ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"c", "b", "a"}));
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, WritesNothingWithoutAChange) {
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
}

TEST_F(HistorySaver, GoesOnAfterAFailedWrite) {
  velmoranth_test::LogCapture logs;
  const auto blocker = harness.data_dir() / "history.json.tmp";
  std::filesystem::create_directories(blocker);
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(500ms));
  EXPECT_EQ(take_written(), std::nullopt);
  const auto lines = logs.messages("velmoranth_core::engine");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("history save: ", 0), 0u) << lines[0];

  std::filesystem::remove(blocker);
  add_entry("b");
  ASSERT_TRUE(harness.clock.advance(500ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(HistorySaver, GoesOnAfterAFailedPass) {
  velmoranth_test::LogCapture logs;
  harness.faults.fail_sleeps(1);
  add_entry("a");
  ASSERT_TRUE(harness.clock.advance(10s));
  EXPECT_EQ(take_written(), std::nullopt);
  EXPECT_EQ(logs.messages("velmoranth_core::engine"),
            std::vector<std::string>{"history saver: the clock failed"});

  add_entry("b");
  ASSERT_TRUE(harness.clock.advance(500ms));
  EXPECT_EQ(take_written(), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
