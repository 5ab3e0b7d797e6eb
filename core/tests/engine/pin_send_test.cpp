/*
 * Runs the task that sends one pin message to a peer, first with a network that accepts it and
 * then with one that reports a timeout, and checks the recorded requests and the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "engine/peer_target.hpp"
#include "engine/sending/pin_send.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using velmoranth_test::LogCapture;

TEST(PinSend, SendsThePinAsASecureRequestAndLogsAFailureAtDebugOnly) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  vm::engine::PeerTarget target;
  target.peer = velmoranth_test::paired_peer("peer-1", "Laptop");
  const vm::protocol::SecureMsg pin{vm::protocol::SecureMsg::Pin{.hash = "ab", .text = "t", .pinned = true}};
  LogCapture log;

  // Blocks until the task has ended, so the request can be read straight away without settling the
  // runtime.
  harness.runtime.block_on(vm::engine::pin_send_task(*engine, target, pin));
  ASSERT_EQ(harness.network->requests().size(), 1u);
  EXPECT_EQ(harness.network->requests()[0].message, pin);
  EXPECT_EQ(harness.network->requests()[0].target, target);
  // A pin that goes through leaves no log line.
  EXPECT_TRUE(log.messages("velmoranth_core::engine").empty());

  harness.network->request_answer = [](const auto&) {
    return vm::util::Error::transport(vm::util::ErrorKind::TimedOut, "응답 시간 초과").context("pin");
  };
  harness.runtime.block_on(vm::engine::pin_send_task(*engine, target, pin));
  // One request from each of the two runs.
  EXPECT_EQ(harness.network->requests().size(), 2u) << "sent once, never retried";
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, vm::util::LogLevel::Debug);
  EXPECT_EQ(lines[0].target, "velmoranth_core::engine");
  // The line is built from the outside in: the peer's name, then the "pin" context added to the
  // error, then the error's own text.
  EXPECT_EQ(lines[0].message, "pin to Laptop: pin: 응답 시간 초과");
}

}  // namespace
