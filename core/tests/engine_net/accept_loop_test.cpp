/*
 * Drives the accept loop through real loopback sockets while the test moves the engine's clock by
 * hand. Raw clients send whole, partial or wrong first frames, and the tests check the reply, the
 * closing of the connection, the device table and the log. The last tests fill the slots for
 * connections that have not yet proved who they are, and check which one gives way to a newcomer.
 * Runtime settle() calls come before checks of engine state, so that work begun by a client has
 * ended by then.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/accept_loop.hpp"
#include "engine/net/connection_slots.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/sealed_exchange.hpp"
#include "engine_net/served_engine.hpp"
#include "protocol/frame.hpp"
#include "protocol/plain.hpp"
#include "support/log_capture.hpp"
#include "support/oversized_announcement.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::frame_of;
using velmoranth_test::header_of;
using velmoranth_test::LogCapture;
using velmoranth_test::paired_peer;
using velmoranth_test::raw_connect;
using velmoranth_test::RawConnection;
using velmoranth_test::ServedEngine;
using vm::protocol::Plain;

constexpr std::string_view kNetTarget = "velmoranth_core::engine::net";
constexpr const char* kHelloPeerId = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";

class AcceptLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(served.engine); }

  ServedEngine served;
};

TEST_F(AcceptLoopTest, ASilentClientIsClosedAfterTwentySecondsWithADebugLine) {
  LogCapture log;
  auto client = raw_connect(served.endpoint());
  ASSERT_TRUE(client.valid());
  // Stopping 1 ns short and then adding 1 ns pins the limit from both sides: open at 20 s - 1 ns,
  // closed at 20 s.
  ASSERT_TRUE(served.harness.clock.advance(20s - 1ns));
  EXPECT_TRUE(client.silent()) << "still open 1 ns before the limit";
  ASSERT_TRUE(served.harness.clock.advance(1ns));
  EXPECT_TRUE(client.closed_by_peer());

  // Trickling does not buy time: the whole first frame is due 20 s after the connection came.
  auto trickling = raw_connect(served.endpoint());
  ASSERT_TRUE(served.harness.clock.advance(10s));
  // The header announces 100 bytes and only one follows. With the second byte sent later, 98 are
  // still missing when 10 s + (10 s - 1 ns) + 1 ns = 20 s have passed. A limit that restarted with
  // each byte would leave this connection open.
  trickling.send(header_of(100) + "{");
  ASSERT_TRUE(served.harness.clock.advance(10s - 1ns));
  trickling.send("\"");
  ASSERT_TRUE(served.harness.clock.advance(1ns));
  EXPECT_TRUE(trickling.closed_by_peer());
  ASSERT_TRUE(served.harness.runtime.settle());
  // The log names a connection by the client's own address and port, so each expected line can be
  // tied to one of the two clients.
  const auto line_of = [](const RawConnection& connection) {
    return "conn 127.0.0.1:" + std::to_string(connection.local_port()) + ": 응답 시간 초과";
  };
  std::vector<vm::util::LogLevel> levels;
  for (const auto& line : log.lines()) {
    if (line.target == kNetTarget) levels.push_back(line.level);
  }
  // Comparing the whole list also proves that nothing else was logged under this target, and that
  // the lines came in the order of the timeouts.
  EXPECT_EQ(log.messages(kNetTarget), (std::vector<std::string>{line_of(client), line_of(trickling)}));
  EXPECT_EQ(levels, std::vector<vm::util::LogLevel>(2, vm::util::LogLevel::Debug));
}

TEST_F(AcceptLoopTest, AFirstMessageOfAnotherKindIsRefusedAndTheConnectionClosed) {
  // Each kind gets a fresh connection, because the refusal closes the one it came on.
  for (const char* first : {R"({"type":"ack"})", R"({"type":"offset","offset":1})",
                            R"({"type":"pair_result","accepted":true})"}) {
    SCOPED_TRACE(first);
    auto client = raw_connect(served.endpoint());
    client.send_frame(first);
    EXPECT_EQ(client.read_frame(), R"({"type":"error","code":"bad_request","message":"unexpected message"})");
    EXPECT_TRUE(client.closed_by_peer());
  }
}

TEST_F(AcceptLoopTest, AHelloGetsOneHelloBackAndRecordsTheDeviceAtItsAdvertisedPort) {
  // The version 7 differs from the 1 used by the other hellos here, and is answered all the same.
  const Plain::Hello hello{.v = 7,
                           .id = "5d1f0c3e-8a2b-4c6d-9e0f-112233445566",
                           .name = "Phone",
                           .platform = "android",
                           .port = 5000,
                           .os = "Android 14",
                           .caps = {"history", "teleport"}};
  auto client = raw_connect(served.endpoint());
  client.send_frame(vm::protocol::encode_plain(Plain{hello}));
  // Sent before the reply is read, so the second hello is already on its way when the engine
  // answers the first. It must draw no frame of its own.
  client.send_frame(vm::protocol::encode_plain(Plain{hello}));
  const auto reply = client.read_frame();
  ASSERT_TRUE(reply);
  const auto decoded = vm::protocol::decode_plain(*reply);
  ASSERT_TRUE(decoded);
  const auto& ours = std::get<Plain::Hello>(decoded->message);
  EXPECT_EQ(ours.id, served.engine->with_state([](auto& state) { return state.config.deviceId; }));
  EXPECT_EQ(ours.port, (*served.engine)->port);
  EXPECT_TRUE(client.closed_by_peer()) << "nothing more than one hello, whatever follows";

  ASSERT_TRUE(served.harness.runtime.settle());
  const auto row = served.engine->with_state(
      [&](const vm::engine::EngineState& state) { return state.devices.at(hello.id); });
  EXPECT_EQ(row.name, "Phone");
  EXPECT_EQ(row.os, "Android 14");
  // This is the port from the hello, not the source port of the client's socket, which the system
  // picked for this one connection.
  EXPECT_EQ(row.port, 5000);
  // The hello carries no address, so this one can only come from the connection itself.
  EXPECT_EQ(row.address, asio::ip::make_address("127.0.0.1"));
  EXPECT_EQ(row.caps, hello.caps);
  EXPECT_TRUE(row.lastSeen);
}

TEST_F(AcceptLoopTest, AHelloPastTheBoundsOfItsTextsIsRecordedCutToThem) {
  const velmoranth_test::OversizedAnnouncement sent;
  // Either case of the hexadecimal digits is a UUID text.
  const Plain::Hello hello{.v = 1,
                           .id = "5D1F0C3E-8A2B-4C6D-9E0F-112233445566",
                           .name = sent.name,
                           .platform = sent.platform,
                           .port = 5000,
                           .os = sent.os,
                           .caps = sent.caps};
  auto client = raw_connect(served.endpoint());
  client.send_frame(vm::protocol::encode_plain(Plain{hello}));
  const auto reply = client.read_frame();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"("type":"hello")"), std::string::npos);
  ASSERT_TRUE(client.closed_by_peer());
  ASSERT_TRUE(served.harness.runtime.settle());

  const velmoranth_test::KeptAnnouncement kept;
  served.engine->with_state([&](const vm::engine::EngineState& state) {
    // Inside a lambda this assertion leaves only the lambda. That is enough to keep at() on the
    // next line from throwing for a missing row.
    ASSERT_TRUE(state.devices.contains(hello.id));
    const auto& row = state.devices.at(hello.id);
    EXPECT_TRUE(velmoranth_test::is_kept(row.name, kept.name));
    EXPECT_TRUE(velmoranth_test::is_kept(row.platform, kept.platform));
    EXPECT_TRUE(velmoranth_test::is_kept(row.os, kept.os));
    EXPECT_EQ(row.caps, kept.caps);
    // What the row holds, not only what it shows: a text cut in place would keep all that came.
    std::size_t held = row.name.capacity() + row.platform.capacity() + row.os->capacity() +
                       row.caps.capacity() * sizeof(std::string);
    // The loop adds the heap or inline room of each word, while the sum above counted only the
    // string objects in the list.
    for (const auto& word : row.caps) held += word.capacity();
    EXPECT_LE(held, 4096u);
  });
}

TEST_F(AcceptLoopTest, AHelloWhoseIdIsNoUuidTextIsRefusedAndNotRecorded) {
  for (const std::string& id : velmoranth_test::ids_not_uuid) {
    SCOPED_TRACE(id);
    const Plain::Hello hello{.v = 1,
                             .id = id,
                             .name = "Phone",
                             .platform = "android",
                             .port = 5000,
                             .os = std::nullopt,
                             .caps = {}};
    auto client = raw_connect(served.endpoint());
    client.send_frame(vm::protocol::encode_plain(Plain{hello}));
    EXPECT_EQ(client.read_frame(), R"({"type":"error","code":"bad_request","message":"invalid device id"})");
    EXPECT_TRUE(client.closed_by_peer());
  }
  // The table is checked once, after all the ids, so a row left by any one of them fails the test.
  ASSERT_TRUE(served.harness.runtime.settle());
  EXPECT_TRUE(
      served.engine->with_state([](const vm::engine::EngineState& state) { return state.devices.empty(); }));
}

TEST(AcceptLoopFailure, AFailedAcceptIsLoggedAndTriedAgainAfterItsPause) {
  velmoranth_test::EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  // A listener that is closed fails every accept at once.
  asio::ip::tcp::acceptor broken(harness.runtime.executor());
  LogCapture log;
  harness.runtime.spawn(
      vm::engine::net::accept_loop(*engine, std::move(broken), vm::engine::net::default_unproven_limits()));
  ASSERT_TRUE(harness.runtime.settle());
  // Counts only warnings that start with "accept: ", so other log lines cannot disturb the numbers
  // below.
  const auto warnings = [&] {
    std::size_t count = 0;
    for (const auto& line : log.lines())
      count += line.level == vm::util::LogLevel::Warn && line.message.starts_with("accept: ");
    return count;
  };
  // The first attempt fails without any time passing. The next comes after a pause of 100 ms:
  // still one warning at 100 ms - 1 ns, two at 100 ms.
  EXPECT_EQ(warnings(), 1u);
  ASSERT_TRUE(harness.clock.advance(100ms - 1ns));
  EXPECT_EQ(warnings(), 1u);
  ASSERT_TRUE(harness.clock.advance(1ns));
  EXPECT_EQ(warnings(), 2u);
}

asio::ip::address host(std::size_t index) {
  return asio::ip::make_address_v4(
      static_cast<asio::ip::address_v4::uint_type>(asio::ip::address_v4::loopback().to_uint() + 1 + index));
}

// False both when no frame arrives and when the frame is something else, such as an error.
bool answers_hello(RawConnection& connection) {
  const auto reply = connection.read_frame();
  return reply && reply->find(R"("type":"hello")") != std::string::npos;
}

const std::string good_hello =
    R"({"type":"hello","v":1,"id":"5d1f0c3e-8a2b-4c6d-9e0f-112233445566","name":"Phone","platform":"android","port":5000})";

// Connections that have not shown who they are hold a slot each: stalled first frames, and secure sessions
// until their sealed frame opens. Hosts that hold every slot idle lock nobody out: each newcomer pushes out
// the oldest connection of an address that holds the most.
TEST(AcceptLoopBound, ANewcomerIsServedWhileIdleConnectionsFromEightHostsHoldEverySlot) {
  vm::store::Config stored;
  stored.deviceId = "1b2c3d4e-0000-4000-8000-000000000001";
  // The peer has to be paired for its sealed clip to be accepted later; the stalled secure
  // sessions claim the same id.
  stored.peers = {paired_peer(kHelloPeerId)};
  ServedEngine served(stored);
  ASSERT_TRUE(served.engine);
  constexpr std::size_t per_address = vm::engine::net::max_unproven_per_address;
  const auto stall = [&](std::size_t index) {
    // Integer division gives each run of per_address consecutive indexes one host, so every host
    // ends up with exactly its full share.
    auto connection = raw_connect(served.endpoint(), host(index / per_address));
    // Even indexes stall inside the first frame, whose header promises the largest body but only
    // 1024 bytes follow. Odd ones send a complete clear frame and then withhold the sealed one.
    // Both kinds must count as unproven.
    if (index % 2 == 0) {
      connection.send(header_of(vm::protocol::max_frame_body) + std::string(1024, 'a'));
    } else {
      connection.send_frame(std::string(R"({"type":"secure","from":")") + kHelloPeerId + R"("})");
    }
    return connection;
  };
  std::vector<RawConnection> stalled;
  // The order of opening matters, since age decides which connection is pushed out: stalled[0] is
  // the oldest.
  for (std::size_t i = 0; i < vm::engine::net::max_unproven_connections; ++i) stalled.push_back(stall(i));
  ASSERT_TRUE(served.harness.runtime.settle());

  // Every slot is taken here, so this device can be served only if another connection gives way.
  // All hosts hold equally many, and the oldest connection among them is stalled[0].
  auto device = raw_connect(served.endpoint());
  ASSERT_TRUE(device.send_frame(good_hello));
  EXPECT_TRUE(answers_hello(device));
  EXPECT_TRUE(stalled[0].closed_by_peer()) << "the oldest of the hosts that hold the most";

  // Its host takes the freed slot again, and every host holds its share once more.
  stalled[0] = stall(0);
  ASSERT_TRUE(served.harness.runtime.settle());
  auto paired = raw_connect(served.endpoint());
  // Sends the clear frame and the sealed clip together. The ack shows that a paired device gets
  // all the way through its session, not merely past the accept, while the slots are full.
  ASSERT_TRUE(paired.send(velmoranth_test::secure_exchange(
      kHelloPeerId,
      velmoranth_test::text_clip_message(kHelloPeerId, "6c0d3f1e-2b4a-4c5d-8e6f-7a8b9c0d1e2f", "hi"))));
  EXPECT_EQ(paired.read_frame(), R"({"type":"ack"})");
  EXPECT_TRUE(stalled[1].closed_by_peer()) << "the oldest now, its host's first having come back last";
  ASSERT_TRUE(served.harness.runtime.settle());
  // Covers the renewed stalled[0] as well: the second newcomer cost exactly one connection,
  // stalled[1].
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    if (i != 1) {
      EXPECT_TRUE(stalled[i].silent()) << "connection " << i;
    }
  }
}

// A host that holds its share of the slots and opens one more loses its own oldest; a device at another
// address is served as usual.
TEST(AcceptLoopBound, AHostPastItsSharePushesOutItsOwnOldest) {
  ServedEngine served;
  ASSERT_TRUE(served.engine);
  std::vector<RawConnection> stalled;
  // The bound is inclusive, so the host opens one connection more than its share.
  for (std::size_t i = 0; i <= vm::engine::net::max_unproven_per_address; ++i) {
    stalled.push_back(raw_connect(served.endpoint(), host(1)));
    ASSERT_TRUE(stalled.back().valid());
    // Settling after each connection lets the engine take it in before the next arrives, which
    // fixes their order of age.
    ASSERT_TRUE(served.harness.runtime.settle());
  }
  EXPECT_TRUE(stalled[0].closed_by_peer());
  for (std::size_t i = 1; i < stalled.size(); ++i) EXPECT_TRUE(stalled[i].silent()) << "connection " << i;

  auto good = raw_connect(served.endpoint());
  ASSERT_TRUE(good.send_frame(good_hello));
  EXPECT_TRUE(answers_hello(good));
  // Checked again because serving the device at the other address must not cost this host a
  // connection either.
  for (std::size_t i = 1; i < stalled.size(); ++i) EXPECT_TRUE(stalled[i].silent()) << "connection " << i;
}

}  // namespace
