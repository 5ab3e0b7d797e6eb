/*
 * Checks what the engine does when it sends one message to a paired device, with the test playing
 * that device over a blocking socket. A request is started against a listener, the test accepts
 * the connection, reads the clear frame and then the sealed one, and answers, or stays silent. The
 * outcome is taken from the task once the runtime has settled, or once the harness clock has been
 * moved to a time limit. The socket waits run on real time, the request's own limits on that
 * clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/net/secure_request.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::RawListener;
using velmoranth_test::TaskResult;
using vm::protocol::Plain;
using vm::protocol::SecureMsg;
using vm::util::ErrorKind;

// The session key is 32 bytes of 7, the same key the first test builds its cipher from; change one
// without the other and the sealed frame no longer opens.
vm::engine::PeerTarget target_at(const asio::ip::tcp::endpoint& address) {
  vm::engine::PeerTarget target;
  target.peer = velmoranth_test::paired_peer("0f6e3c2a-1b2c-4d5e-8f90-a1b2c3d4e5f6", "Laptop");
  target.addr = address;
  target.sessionKey.fill(7);
  return target;
}

// With no text the encoded message leaves the field out altogether, so the first test expects only
// type, hash and pinned.
const SecureMsg pin_message{SecureMsg::Pin{.hash = "ab12", .text = std::nullopt, .pinned = false}};

class SecureRequestTest : public velmoranth_test::PreparedEngineTest {
 protected:
  // Returns while the request is still under way, so that the test can go on to accept the
  // connection and play the peer.
  TaskResult<vm::util::Status> start_request(const asio::ip::tcp::endpoint& address) {
    return TaskResult<vm::util::Status>(
        harness.runtime, vm::engine::net::secure_request(*engine, target_at(address), pin_message));
  }
};

TEST_F(SecureRequestTest, ThePeerReadsTheSenderInClearThenTheMessageSealedForThatSender) {
  auto request = start_request(listener.endpoint());
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->read_frame(), R"({"type":"secure","from":")" + own_id() + R"("})");
  const auto sealed = peer->read_frame();
  ASSERT_TRUE(sealed);

  const auto cipher = vm::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, 7));
  ASSERT_TRUE(cipher);
  // read_frame has already taken off the 4-byte length header, so this is the sealed body alone,
  // which is what open_frame takes here.
  const vm::util::ByteBuffer body(sealed->begin(), sealed->end());
  const auto opened = vm::crypto::open_frame(**cipher, own_id(), body);
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(std::string(opened->plaintext().begin(), opened->plaintext().end()),
            R"({"type":"pin","hash":"ab12","pinned":false})");
  // The sender's id is the associated data of the seal: the same key and bytes with another id
  // must fail, which ties the message to the id sent in clear.
  EXPECT_FALSE(vm::crypto::open_frame(**cipher, "another-device", body)) << "sealed for this sender only";

  peer->send_frame(R"({"type":"ack"})");
  ASSERT_TRUE(harness.runtime.settle());
  ASSERT_TRUE(request.done());
  EXPECT_TRUE(request.take());
}

TEST_F(SecureRequestTest, TheReplyBecomesSuccessOrATextForTheUser) {
  // The kind is compared only when a failure text is given. Its default, Other, is what a reply of
  // the wrong type is expected to give.
  struct Case {
    std::string reply;
    std::optional<std::string> failure;  // none: success
    ErrorKind kind = ErrorKind::Other;
  };
  // Codes match by exact case: "cancelled" gets its own text and kind, "Cancelled" is an ordinary
  // refusal. Other refusals read as code, space, message, so an empty message leaves
  // "decrypt_failed " with its trailing space. The code "internal" alone does not mean a lack of
  // room; the message decides, as "writer stopped" stays Refused. The j delimiter is needed where
  // a message ends in a parenthesis, since that and the next quote would close a plain raw string.
  const Case cases[] = {
      {R"({"type":"ack"})", std::nullopt},
      {R"({"type":"error","code":"cancelled","message":"whatever"})", "전송을 취소했습니다",
       ErrorKind::Cancelled},
      {R"({"type":"error","code":"unknown_peer","message":"not paired"})",
       "상대 기기에서 페어링이 해제되었습니다", ErrorKind::UnknownPeer},
      {R"({"type":"error","code":"too_large","message":"image too large"})", "too_large image too large",
       ErrorKind::Refused},
      {R"({"type":"error","code":"decrypt_failed","message":""})", "decrypt_failed ", ErrorKind::Refused},
      {R"({"type":"error","code":"Cancelled","message":"m"})", "Cancelled m", ErrorKind::Refused},
      {R"j({"type":"error","code":"internal","message":"저장 공간이 부족합니다 (9바이트가 필요하지만 1바이트만 남아 있습니다)"})j",
       "internal 저장 공간이 부족합니다 (9바이트가 필요하지만 1바이트만 남아 있습니다)",
       ErrorKind::RefusedForRoom},
      {R"j({"type":"error","code":"internal","message":"저장 공간이 부족합니다 (No space left on device)"})j",
       "internal 저장 공간이 부족합니다 (No space left on device)", ErrorKind::RefusedForRoom},
      {R"({"type":"error","code":"internal","message":"writer stopped"})", "internal writer stopped",
       ErrorKind::Refused},
      {R"({"type":"pair_result","accepted":true})", "잘못된 응답"},
      {R"({"type":"offset","offset":0})", "잘못된 응답"},
  };
  // The cases share one listener, and each gets a connection of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto request = start_request(listener.endpoint());
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    // Both frames are read before the answer, so the reply comes after the whole request, as from
    // a real peer.
    ASSERT_TRUE(peer->read_frame());
    ASSERT_TRUE(peer->read_frame());
    peer->send_frame(c.reply);
    ASSERT_TRUE(peer->closed_by_peer()) << "the requester closes after the reply";
    ASSERT_TRUE(harness.runtime.settle());
    ASSERT_TRUE(request.done());
    const auto result = request.take();
    if (!c.failure) {
      EXPECT_TRUE(result) << result.error().full();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), *c.failure);
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_FALSE(result.error().is_transport()) << "an answer of the peer keeps the device online";
  }
}

TEST_F(SecureRequestTest, SilenceTimesOutAfterFiveSecondsAndAnUnreachablePeerAfterFourToConnect) {
  // The peer takes the whole request and keeps its socket open, so only the limit on the reply can
  // end the wait; a closed socket would end it early for another reason.
  auto silent = start_request(listener.endpoint());
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->read_frame());
  ASSERT_TRUE(peer->read_frame());
  const auto timed_out = velmoranth_test::ends_at_limit(harness.clock, silent, 5s);
  ASSERT_TRUE(timed_out);
  EXPECT_TRUE(velmoranth_test::timed_out_with(*timed_out, "응답 시간 초과"));

  RawListener full(0);
  // The filler has to connect first and is never accepted. It takes the only place in the queue,
  // so the request's connect neither succeeds nor is refused and runs into the 4 seconds.
  const auto filler = velmoranth_test::raw_connect(full.endpoint());
  auto unreachable = start_request(full.endpoint());
  const auto not_connected = velmoranth_test::ends_at_limit(harness.clock, unreachable, 4s);
  ASSERT_TRUE(not_connected);
  EXPECT_TRUE(velmoranth_test::timed_out_with(*not_connected, "연결 시간 초과"));
}

}  // namespace
