#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/ui/diagnostics.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::eventually;
using velmoranth_test::RawListener;
using velmoranth_test::ServedEngine;
using velmoranth_test::TaskResult;
using vm::engine::Diagnostics;
using vm::engine::Engine;
using vm::engine::EngineState;

// Both the engine's limit and the step by which the silent-listener test moves the clock, so the
// two cannot drift apart.
constexpr vm::runtime::Clock::Duration kProbeReply = 300ms;

std::string device_id(const Engine& engine) {
  return engine.with_state([](const EngineState& state) { return state.config.deviceId; });
}

// The engine whose connections are surveyed: started whole with the real network layer on 127.0.0.1, on a
// manual clock, with a shortened limit for the hello's reply. Its paired devices are added after the start
// and get no device rows, so that nothing but the survey ever dials them.
class SurveyedEngine {
 public:
  // A failed start leaves `engine` empty instead of failing here, so each test asserts `engine`
  // before calling `pair` or `survey`, which dereference it unchecked.
  SurveyedEngine() {
    auto config = harness.config();
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    config.limits.net.probeReply = kProbeReply;
    auto started = harness.start(std::move(config));
    if (started) engine.emplace(std::move(started).value());
  }

  // Appends, so the first device paired is the first in the config; the tests index the results by
  // that order.
  void pair(std::string id, std::string name, std::optional<std::string> last_ip, std::uint16_t last_port) {
    vm::store::PairedPeer peer = velmoranth_test::paired_peer(std::move(id), std::move(name));
    peer.lastIp = std::move(last_ip);
    peer.lastPort = last_port;
    engine->with_state([&](EngineState& state) { state.config.peers.push_back(std::move(peer)); });
  }

  // Returns while the survey is still pending, which lets the caller accept its connections and
  // answer them.
  TaskResult<Diagnostics> survey() {
    return TaskResult<Diagnostics>(harness.runtime, vm::engine::build_diagnostics(*engine));
  }

  // Declared before `engine` so that it is destroyed after it: the engine runs on the harness's
  // runtime and clock.
  velmoranth_test::EngineHarness harness;
  std::optional<Engine> engine;
};

// Plays a device that reads the hello and answers with one frame of `body`.
::testing::AssertionResult answer_hello(RawListener& listener, std::string_view body) {
  auto peer = listener.accept();
  if (!peer) return ::testing::AssertionFailure() << "no connection";
  if (!peer->read_frame()) return ::testing::AssertionFailure() << "no hello";
  if (!peer->send_frame(body)) return ::testing::AssertionFailure() << "the answer could not be sent";
  return ::testing::AssertionSuccess();
}

// Keeps repeats and order, so comparing with a one-element vector also proves that the summary was
// logged just once.
std::vector<std::string> summary_lines(const velmoranth_test::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& message : log.messages("velmoranth_core::engine")) {
    if (message.starts_with("diagnostics: ")) lines.push_back(message);
  }
  return lines;
}

TEST(DiagnosticsOnLoopback, TellsEachPairedDeviceByItsAnswer) {
  velmoranth_test::LogCapture log;
  SurveyedEngine surveyed;
  ASSERT_TRUE(surveyed.engine);
  ServedEngine laptop;
  ServedEngine stranger;
  ASSERT_TRUE(laptop.engine && stranger.engine);
  RawListener garbage;
  RawListener wrong_message;
  RawListener named;
  const auto closed = velmoranth_test::closed_port();

  surveyed.pair(device_id(*laptop.engine), "Laptop", "127.0.0.1", laptop.endpoint().port());
  // The stranger answers properly but under its own device id, not "p-moved", which is how a
  // reassigned address looks.
  surveyed.pair("p-moved", "Moved", "127.0.0.1", stranger.endpoint().port());
  surveyed.pair("p-closed", "Closed", "127.0.0.1", closed.port());
  surveyed.pair("p-garbage", "Garbage", "127.0.0.1", garbage.endpoint().port());
  surveyed.pair("p-wrong", "Wrong", "127.0.0.1", wrong_message.endpoint().port());
  // Three ways to have nowhere to dial: no address, port 0, and a host name in place of an IP
  // address.
  surveyed.pair("p-nowhere", "Nowhere", std::nullopt, 0);
  surveyed.pair("p-portless", "Portless", "127.0.0.1", 0);
  surveyed.pair("p-named", "Named", "localhost", named.endpoint().port());

  auto survey = surveyed.survey();
  // Answered one after the other; the manual clock stands still, so the second device cannot time
  // out meanwhile.
  EXPECT_TRUE(answer_hello(garbage, "\x01 not json"));
  EXPECT_TRUE(answer_hello(wrong_message, R"({"type":"error","code":"bad_request","message":"unexpected message"})"));
  ASSERT_TRUE(eventually([&] { return survey.done(); }));
  // A host name is no address: nothing dials it.
  EXPECT_FALSE(named.accept(100ms));

  const Diagnostics diagnostics = survey.take();
  EXPECT_TRUE(diagnostics.listening);
  // Must stop the test on a mismatch, since the checks below index up to 7.
  ASSERT_EQ(diagnostics.peers.size(), 8u);
  const auto& peers = diagnostics.peers;
  EXPECT_TRUE(peers[0].rttMs.has_value());
  EXPECT_EQ(peers[0].probeError, std::nullopt);
  EXPECT_EQ(peers[0].address, "127.0.0.1");
  EXPECT_EQ(peers[1].rttMs, std::nullopt);
  EXPECT_EQ(peers[1].probeError, "다른 기기가 응답했습니다 (주소가 바뀜)");
  EXPECT_EQ(peers[2].rttMs, std::nullopt);
  // The system's own text for a refused connection, taken from the same source instead of spelled
  // out.
  EXPECT_EQ(peers[2].probeError, std::generic_category().message(ECONNREFUSED));
  EXPECT_EQ(peers[3].probeError, "잘못된 응답");
  EXPECT_EQ(peers[4].probeError, "잘못된 응답");
  EXPECT_EQ(peers[5].address, std::nullopt);
  EXPECT_EQ(peers[5].probeError, "주소 모름");
  // The address is still reported here, as only the port is unknown; the host name below is
  // reported as no address at all.
  EXPECT_EQ(peers[6].address, "127.0.0.1");
  EXPECT_EQ(peers[6].probeError, "주소 모름");
  EXPECT_EQ(peers[7].address, std::nullopt);
  EXPECT_EQ(peers[7].probeError, "주소 모름");
  // Only the laptop counts as reachable: the stranger and the two bad answers did connect, yet
  // they are left out.
  EXPECT_EQ(summary_lines(log), std::vector<std::string>{"diagnostics: listening=true peers=8 reachable=1"});
}

TEST(DiagnosticsOnLoopback, ASilentListenerRunsOutTheReplyLimit) {
  velmoranth_test::LogCapture log;
  SurveyedEngine surveyed;
  ASSERT_TRUE(surveyed.engine);
  RawListener silent;
  surveyed.pair("p-silent", "Silent", "127.0.0.1", silent.endpoint().port());

  auto survey = surveyed.survey();
  auto peer = silent.accept();
  ASSERT_TRUE(peer);
  // Time moves only once the hello has arrived, so what runs out is the wait for the reply and not
  // the connecting.
  ASSERT_TRUE(peer->read_frame());
  // At 299,999,999 ns the survey must still be waiting; the next nanosecond makes exactly 300 ms
  // and ends it, so the limit itself already counts as too late.
  ASSERT_TRUE(surveyed.harness.clock.advance(kProbeReply - 1ns));
  EXPECT_FALSE(survey.done());
  ASSERT_TRUE(surveyed.harness.clock.advance(1ns));
  ASSERT_TRUE(eventually([&] { return survey.done(); }));

  const Diagnostics diagnostics = survey.take();
  ASSERT_EQ(diagnostics.peers.size(), 1u);
  EXPECT_EQ(diagnostics.peers[0].probeError, "응답 시간 초과");
  EXPECT_EQ(diagnostics.peers[0].rttMs, std::nullopt);
  EXPECT_EQ(summary_lines(log), std::vector<std::string>{"diagnostics: listening=true peers=1 reachable=0"});
}

}  // namespace
