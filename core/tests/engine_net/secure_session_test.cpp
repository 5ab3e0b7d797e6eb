/*
 * Checks how a running engine serves a paired device that sends it a message, with the test
 * writing the device's bytes on a raw socket. The stored config pairs one peer under a known key;
 * each exchange opens a connection, sends the clear and the sealed frame, and reads the reply.
 * After the runtime settles, a copy of the engine's state shows what the message changed. Further
 * tests cover a stored key that cannot be used and a sealed frame that does not come in time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/device_table.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/sealed_exchange.hpp"
#include "engine_net/served_engine.hpp"
#include "protocol/secure.hpp"
#include "support/log_capture.hpp"
#include "util/base64.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::frame_of;
using velmoranth_test::paired_peer;
using velmoranth_test::raw_connect;
using velmoranth_test::secure_exchange;
using velmoranth_test::ServedEngine;
using vm::engine::EngineState;
using vm::protocol::SecureMsg;

constexpr const char* kPeerId = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";
constexpr const char* kClipId = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
// Has to stay equal to the default fill of secure_exchange, because most calls here leave that
// argument out while config_with_peer stores the key made from this value.
constexpr std::uint8_t kKeyFill = 7;

// Fixes the origin to the paired peer, so the clip counts as copied on the device that sends it.
vm::protocol::ClipMeta text_clip(std::string id, std::string text) {
  return velmoranth_test::text_clip(kPeerId, std::move(id), std::move(text));
}

std::string encoded(SecureMsg message) { return vm::protocol::encode_secure_msg(message); }

// Only the description of an image: the size is a claim and no image bytes follow, so a size over
// the limit can be tested without sending that much.
std::string image_clip(std::string id, std::uint64_t size) {
  auto image = text_clip(std::move(id), "");
  image.kind = vm::store::ClipKind::Image;
  image.text.reset();
  image.size = size;
  return encoded(SecureMsg{image});
}

const std::string ack = R"({"type":"ack"})";

vm::store::Config config_with_peer() {
  vm::store::Config stored;
  stored.deviceId = "1b2c3d4e-0000-4000-8000-000000000001";
  stored.peers = {paired_peer(kPeerId, "Laptop", kKeyFill)};
  return stored;
}

class SecureSessionTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use the engine without
  // checking it again.
  void SetUp() override { ASSERT_TRUE(served.engine); }

  // Sends `bytes` on a new connection and gives the one reply, or nothing when the connection closed
  // without one.
  std::optional<std::string> exchange(const std::string& bytes) {
    auto client = raw_connect(served.endpoint());
    client.send(bytes);
    // The reply is read before the wait for the close, because closed_by_peer skips whatever still
    // arrives and would swallow it.
    auto reply = client.read_frame();
    EXPECT_TRUE(client.closed_by_peer());
    // A reply can be read before the engine's remaining work is done; settling first lets the
    // caller look at the state right after this returns. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(served.harness.runtime.settle());
    return reply;
  }

  // Copies just these four fields under with_state, so the checks run on a snapshot outside it.
  // Anything else in the result has its default value; a check on another field needs that field
  // copied here first.
  EngineState state() {
    return served.engine->with_state([](const EngineState& state) {
      EngineState copy;
      copy.config = state.config;
      copy.devices = state.devices;
      copy.history = state.history;
      copy.seenIds = state.seenIds;
      return copy;
    });
  }

  // The fixture is built anew for each test, so state carries over between the exchanges of one
  // test but not between tests.
  ServedEngine served{config_with_peer()};
};

// The cases run in order against one engine, and later ones count on what earlier ones left. The
// history batch gives one entry and the text clip a second, placed in front of it; the repeated
// clip leaves two. The unpair request has to stay last, since after it the peer is unknown and any
// further message would be refused.
TEST_F(SecureSessionTest, EachMessageGetsItsReplyAndOnlyWhatItMayChange) {
  struct Case {
    const char* what;
    std::string sent;
    std::optional<std::string> reply;
    std::function<void(const EngineState&)> check = [](const EngineState&) {};
  };
  // Encodes to 40 characters, {"type":"pin","hash":"ab","pinned":true}, which is why an "x" put
  // after it is reported at column 41. Changing the hash or the flag moves that column.
  const auto pin = encoded(SecureMsg{SecureMsg::Pin{.hash = "ab", .text = std::nullopt, .pinned = true}});
  const auto clip = encoded(SecureMsg{text_clip(kClipId, "hello there")});
  // The address is the one the connection came from, loopback here. The case with the wrong key
  // checks the opposite, that a message which fails to open does not mark the device as seen.
  const auto seen = [](const EngineState& state) {
    EXPECT_EQ(state.devices.at(kPeerId).address, asio::ip::make_address("127.0.0.1"));
    EXPECT_TRUE(state.devices.at(kPeerId).lastSeen);
  };
  // The image size is 256 * 1024 * 1024 + 1 = 268435457, one byte over the limit. Two ids are seen
  // by then, the text clip's and the refused image's: the clip with the bad id was turned away
  // before its id was recorded, and the history batch adds none.
  const Case cases[] = {
      {"an unpaired sender, answered before any sealed frame",
       frame_of(R"({"type":"secure","from":"5d1f0c3e-8a2b-4c6d-9e0f-112233445566"})"),
       R"({"type":"error","code":"unknown_peer","message":"not paired"})"},
      {"an empty sender", frame_of(R"({"type":"secure","from":""})"),
       R"({"type":"error","code":"unknown_peer","message":"not paired"})"},
      {"a frame sealed under another key", secure_exchange(kPeerId, pin, 8),
       R"({"type":"error","code":"decrypt_failed","message":""})",
       [](const EngineState& state) { EXPECT_FALSE(state.devices.at(kPeerId).lastSeen); }},
      {"a frame sealed for another sender", secure_exchange(kPeerId, pin, kKeyFill, "another-device"),
       R"({"type":"error","code":"decrypt_failed","message":""})"},
      {"a plaintext that is no message", secure_exchange(kPeerId, "hello"),
       R"({"type":"error","code":"bad_request","message":"expected value at line 1 column 1"})"},
      {"a clip id that would leave its folder",
       secure_exchange(kPeerId, encoded(SecureMsg{text_clip("../../config.json", "x")})),
       R"({"type":"error","code":"bad_request","message":"invalid value: string \"../../config.json\", )"
       R"(expected a UUID text at line 1 column 39"})",
       [](const EngineState& state) { EXPECT_TRUE(state.seenIds.empty()); }},
      {"another character after the message", secure_exchange(kPeerId, pin + "x"),
       R"({"type":"error","code":"bad_request","message":"trailing characters at line 1 column 41"})"},
      {"white space after the message", secure_exchange(kPeerId, pin + " \n\t\r"), ack, seen},
      {"a pin that changes nothing", secure_exchange(kPeerId, pin), ack},
      {"an empty history batch", secure_exchange(kPeerId, encoded(SecureMsg{SecureMsg::History{}})), ack},
      {"a history batch",
       secure_exchange(kPeerId, encoded(SecureMsg{SecureMsg::History{{{.text = "from history",
                                                                       .ts = 5,
                                                                       .pinned = false,
                                                                       .originName = "L",
                                                                       .originPlatform = "macos"}}}})),
       ack,
       [](const EngineState& state) {
         ASSERT_EQ(state.history.size(), 1u);
         EXPECT_EQ(state.history[0].text, "from history");
       }},
      {"a text clip", secure_exchange(kPeerId, clip), ack,
       [](const EngineState& state) {
         ASSERT_EQ(state.history.size(), 2u);
         EXPECT_EQ(state.history[0].text, "hello there");
         EXPECT_EQ(state.history[0].id, kClipId);
       }},
      {"the same clip again: acknowledged, handled once", secure_exchange(kPeerId, clip), ack,
       [](const EngineState& state) { EXPECT_EQ(state.history.size(), 2u); }},
      {"an image clip of 256 MiB and a byte",
       secure_exchange(kPeerId, image_clip("1a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d", 268'435'457)),
       R"({"type":"error","code":"too_large","message":"image too large"})",
       [](const EngineState& state) { EXPECT_EQ(state.seenIds.size(), 2u) << "its id counts as seen"; }},
      {"an unpair request: acknowledged once the peer is forgotten",
       secure_exchange(kPeerId, encoded(SecureMsg{SecureMsg::Unpair{}})), ack,
       [](const EngineState& state) { EXPECT_TRUE(state.config.peers.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exchange(c.sent), c.reply);
    c.check(state());
  }
  // Counted over the whole run: neither the history batch, the repeated clip nor the refused image
  // may raise a notice.
  EXPECT_EQ(served.harness.events->notices().size(), 1u) << "one notice for the one text taken";
}

// The record starts as "Laptop", the name the other clips carry too, so only the changed
// originName can bring about the new name.
TEST_F(SecureSessionTest, AClipFromThePeerItselfRenamesThePairedRecord) {
  auto clip = text_clip(kClipId, "hi");
  clip.originName = "Laptop Pro";
  ASSERT_EQ(exchange(secure_exchange(kPeerId, encoded(SecureMsg{clip}))), ack);
  EXPECT_EQ(state().config.peers.at(0).name, "Laptop Pro");
}

TEST(SecureSessionKey, AStoredKeyThatIsUnusableEndsTheSessionWithoutAReply) {
  struct Case {
    const char* what;
    std::string key;
    std::string error;
  };
  // The first key has characters outside the base64 alphabet and fails to decode; the second
  // decodes well but is one byte short of 32.
  const Case cases[] = {
      {"not base64", "not base64!", "key base64"},
      {"31 bytes", vm::util::base64_encode(std::vector<std::uint8_t>(31, kKeyFill)), "key length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stored = config_with_peer();
    stored.peers[0].key = c.key;
    // Set up before the engine starts, so the single line expected below also means that nothing
    // else was logged under that name from the start on.
    velmoranth_test::LogCapture log;
    ServedEngine served(stored);
    ASSERT_TRUE(served.engine);
    auto client = raw_connect(served.endpoint());
    // Sealed under the good key, so the stored key is the only thing wrong with the exchange.
    client.send(secure_exchange(kPeerId, ack));
    EXPECT_FALSE(client.read_frame());
    ASSERT_TRUE(served.harness.runtime.settle());
    const auto lines = log.messages("velmoranth_core::engine::net");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": " + c.error), std::string::npos) << lines[0];
  }
}

TEST_F(SecureSessionTest, ASealedFrameLaterThanTwentySecondsEndsTheSessionWithoutAReply) {
  auto client = raw_connect(served.endpoint());
  client.send_frame(std::string(R"({"type":"secure","from":")") + kPeerId + R"("})");
  // One nanosecond short of the limit the session must still be open: a closed connection would be
  // readable, and silent would give false.
  ASSERT_TRUE(served.harness.clock.advance(20s - 1ns));
  EXPECT_TRUE(client.silent());
  ASSERT_TRUE(served.harness.clock.advance(1ns));
  EXPECT_FALSE(client.read_frame());
  // read_frame gives nothing both for a closed stream and for one that stays quiet until the hang
  // limit, so the close is checked separately.
  EXPECT_TRUE(client.closed_by_peer());
}

}  // namespace
