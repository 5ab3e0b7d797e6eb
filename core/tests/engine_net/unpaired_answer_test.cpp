#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/net/secure_request.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "engine_net/transfer_fixture.hpp"
#include "protocol/secure.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using namespace velmoranth_test;
using vm::protocol::SecureMsg;

const std::string kUnknownPeer = R"({"type":"error","code":"unknown_peer","message":"not paired"})";

// Larger than both sides' socket buffers on loopback can hold together: the write cannot end before the
// peer has read it.
SecureMsg large_pin() {
  return SecureMsg{SecureMsg::Pin{.hash = "ab12", .text = std::string(16'000'000, 'a'), .pinned = true}};
}

// A device that no longer knows the sender reads on past its refusal, so that the sender gets to read it
// and then an orderly end, not a reset.
TEST(UnpairedAnswer, TheReceiverReadsTheWholeSealedFrameBeforeItCloses) {
  ServedEngine served;
  ASSERT_TRUE(served.engine);
  for (const std::size_t size : {200'000u, 8'000'000u}) {
    SCOPED_TRACE(size);
    vm::protocol::ClipMeta clip;
    clip.id = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
    clip.text = std::string(size, 'a');
    clip.origin = sender_id;
    auto client = raw_connect(served.endpoint());
    ASSERT_TRUE(client.send(clip_exchange(clip))) << "the receiver took every byte";
    EXPECT_EQ(client.read_frame(), kUnknownPeer);
    EXPECT_TRUE(client.ended_in_order());
  }
}

// A peer may answer and close before it read what this device wrote; its answer, not the broken write, is
// the outcome, and the device counts as there.
TEST(UnpairedAnswer, TheSenderReadsTheAnswerWaitingAfterItsWriteFailed) {
  EngineHarness harness;
  RawListener listener;
  auto prepared = harness.prepare();
  ASSERT_TRUE(prepared);
  TaskResult<vm::util::Status> request(
      harness.runtime, vm::engine::net::secure_request(
                           *prepared, receiver_target(listener.endpoint(), pair_key_fill), large_pin()));
  {
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->read_frame());
    ASSERT_TRUE(peer->send_frame(kUnknownPeer));
  }
  ASSERT_TRUE(eventually([&] { return request.done(); }));
  const auto result = request.take();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "상대 기기에서 페어링이 해제되었습니다");
  EXPECT_FALSE(result.error().is_transport());
}

}  // namespace
