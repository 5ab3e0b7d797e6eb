/*
 * Checks the commands around pairing requests, the recent log lines and hiding the quick window,
 * without a second device. Requests and attempts are written straight into the engine state with
 * one end of a one-shot channel, and the test holds the other end to see what the command sent.
 * The log test fills the ring past its limit to show which lines survive.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "commands/commands_fixture.hpp"
#include "engine/engine.hpp"
#include "logbuf/log_sink.hpp"
#include "runtime/oneshot.hpp"
#include "util/log.hpp"

namespace velmoranth_test {
namespace {

namespace engine_ns = velmoranth_core::engine;
namespace runtime = velmoranth_core::runtime;

class PairingLogCommands : public CommandsFixture {
 protected:
  void SetUp() override { prepare(); }

  // Lists an incoming request whose answer the returned receiver gets.
  runtime::OneShotReceiver<bool> add_request(std::string id) {
    // The request gets the sending half and the caller the receiving one, in the place of the task
    // that would wait for the answer.
    auto [sender, receiver] = runtime::make_oneshot<bool>();
    engine->with_state([&](engine_ns::EngineState& state) {
      engine_ns::PendingPairRequest request;
      request.requestId = std::move(id);
      request.answer.emplace(std::move(sender));
      state.incoming.push_back(std::move(request));
    });
    // The explicit move is needed: a structured binding is not moved implicitly by a return.
    return std::move(receiver);
  }
  template <typename T>
  std::optional<T> received(runtime::OneShotReceiver<T>& receiver) {
    return harness.runtime.block_on(receiver.recv());
  }
  std::size_t requests() const {
    return engine->with_state([](const engine_ns::EngineState& state) { return state.incoming.size(); });
  }
};

TEST_F(PairingLogCommands, RespondPairAnswersTheRequestOnceAndKeepsItListed) {
  // Put in first, so a command that answered by position and not by id would use up this one.
  auto other = add_request("other");
  auto receiver = add_request("wanted");
  EXPECT_EQ(answer("respond_pair", R"({"requestId":"wanted","accept":true})"), success("null"));
  // A second answer is reported as a success but changes nothing: the receiver below still gets
  // true.
  EXPECT_EQ(answer("respond_pair", R"({"requestId":"wanted","accept":false})"), success("null"));
  EXPECT_EQ(received(receiver), std::optional<bool>(true));
  EXPECT_EQ(requests(), 2u);
  // Index 0 is "other", whose sender must still be waiting for its own answer.
  EXPECT_TRUE(engine->with_state(
      [](const engine_ns::EngineState& state) { return state.incoming[0].answer.has_value(); }));
}

TEST_F(PairingLogCommands, RespondPairAfterTheWaitingTaskGaveUpDoesNothing) {
  { auto gone = add_request("late"); }
  // The receiver ended with the block above, so the answer reaches nobody; the command still
  // succeeds and the request stays listed.
  EXPECT_EQ(answer("respond_pair", R"({"requestId":"late","accept":true})"), success("null"));
  EXPECT_EQ(requests(), 1u);
}

TEST_F(PairingLogCommands, CancelPairStopsTheAttemptAndAlwaysWakesTheSnapshot) {
  // First with no attempt in progress, where the snapshot is to be woken just the same.
  EXPECT_EQ(answer("cancel_pair"), success("null"));
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));

  auto [sender, receiver] = runtime::make_oneshot<engine_ns::PairCancel>();
  // An attempt as it looks while it waits for the other user, made by hand with a live cancel
  // sender.
  engine->with_state([&](engine_ns::EngineState& state) {
    state.outgoing.emplace();
    state.outgoing->cancel.emplace(std::move(sender));
    state.outgoing->status = engine_ns::PairStatus::Waiting;
  });
  EXPECT_EQ(answer("cancel_pair"), success("null"));
  // A value here means the attempt was told to stop, and not merely dropped from the state.
  EXPECT_TRUE(received(receiver));
  EXPECT_FALSE(
      engine->with_state([](const engine_ns::EngineState& state) { return state.outgoing.has_value(); }));
  EXPECT_TRUE(harness.take_wakeup((*engine)->snapshotNotify));
}

TEST_F(PairingLogCommands, RecentLogsGivesAtMostTheRingOldestFirst) {
  EXPECT_EQ(answer("recent_logs", R"({"lines":300})"), success("[]")) << "before the sink";
  velmoranth_core::logbuf::init(harness.folder.path() / "logs");
  for (int i = 0; i < 2005; ++i) VM_LOG_INFO("velmoranth_desktop_lib", "line {}", i);

  const auto all = answer("recent_logs", R"({"lines":5000})");
  ASSERT_TRUE(all.success);
  auto parsed = velmoranth_core::util::json::parse(std::string_view(all.body));
  ASSERT_TRUE(parsed);
  const auto lines = velmoranth_core::util::json::as_text_list(*parsed).value();
  ASSERT_EQ(lines.size(), 2000u);
  // Only the end is compared, so whatever stands before the message does not matter.
  EXPECT_TRUE(lines.front().ends_with("line 5")) << lines.front();
  EXPECT_TRUE(lines.back().ends_with("line 2004")) << lines.back();
  // Zero means no lines, not no limit.
  EXPECT_EQ(answer("recent_logs", R"({"lines":0})"), success("[]"));
}

TEST_F(PairingLogCommands, QuickHideHidesEvenWhenCalledAgain) {
  EXPECT_EQ(answer("quick_hide"), success("null"));
  EXPECT_EQ(answer("quick_hide"), success("null"));
  // Each call reaches the hide; the second is not swallowed because the first went through.
  EXPECT_EQ(hides, 2);
}

}  // namespace
}  // namespace velmoranth_test
