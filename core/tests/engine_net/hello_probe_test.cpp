/*
 * Probes a device by connecting, sending the engine's own hello and waiting for one in return,
 * with the test playing the device on a raw listener. Nearly every test follows the same path:
 * start the probe as a task, accept, read the hello, reply or stay silent, then settle and take
 * the answer. Failures are told apart by two marks: whether the error is a transport error, and
 * whether the connect itself failed. Time limits run on the harness's manual clock, so they pass
 * only when a test moves it.
 */
#include <gtest/gtest.h>

#include <net/if.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/net/hello_probe.hpp"
#include "engine/peer_target.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/scratch_namespace.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "support/engine_harness.hpp"
#include "support/oversized_announcement.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::RawListener;
using velmoranth_test::TaskResult;
using vm::protocol::Plain;
using Hello = vm::util::Result<Plain::Hello>;

// Version 2 and the capability "teleport" differ from what the engine announces itself, so an
// equal answer shows that neither is rejected or filtered.
const Plain::Hello other_device{.v = 2,
                                .id = "5d1f0c3e-8a2b-4c6d-9e0f-112233445566",
                                .name = "Phone",
                                .platform = "android",
                                .port = 5000,
                                .os = "Android 14",
                                .caps = {"resume", "teleport"}};

class HelloProbeTest : public velmoranth_test::PreparedEngineTest {
 protected:
  // Returns while the probe is still under way: it waits for a reply that the same test thread has
  // yet to send.
  TaskResult<Hello> start_probe(const asio::ip::tcp::endpoint& address) {
    return TaskResult<Hello>(harness.runtime, vm::engine::net::probe_peer(*engine, address));
  }
};

TEST_F(HelloProbeTest, ThePeersHelloComesBackAsItWasSentWithItsAdvertisedPort) {
  auto probe = start_probe(listener.endpoint());
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  const auto sent = peer->read_frame();
  ASSERT_TRUE(sent);
  const auto ours = vm::protocol::decode_plain(*sent);
  ASSERT_TRUE(ours);
  // std::get throws if the decoded message is of another type, which fails the test here.
  const auto& hello = std::get<Plain::Hello>(ours->message);
  EXPECT_EQ(hello.v, 1u);
  EXPECT_EQ(hello.id, own_id());
  EXPECT_EQ(hello.port, (*engine)->port);
  EXPECT_EQ(hello.caps, (std::vector<std::string>{"resume", "history"}));

  peer->send_frame(vm::protocol::encode_plain(Plain{other_device}));
  // Seen from the listener's side, the closing peer is the probe: it hangs up once it has its
  // answer. Waiting for that first means the reply has been read before the runtime is settled and
  // the result taken.
  ASSERT_TRUE(peer->closed_by_peer());
  ASSERT_TRUE(harness.runtime.settle());
  ASSERT_TRUE(probe.done());
  const auto answer = probe.take();
  ASSERT_TRUE(answer) << answer.error().full();
  EXPECT_EQ(*answer, other_device);
  // The answer must keep the advertised port, 5000, and not have it replaced by the port that was
  // dialled.
  EXPECT_NE(answer->port, listener.endpoint().port());
}

TEST_F(HelloProbeTest, AHelloPastTheBoundsOfItsTextsComesBackCutToThem) {
  const velmoranth_test::OversizedAnnouncement sent;
  // Version, id and port stay as in other_device, so only the texts and the capabilities exceed
  // their bounds. Excess length is no error: the probe succeeds and returns shortened values.
  Plain::Hello oversized = other_device;
  oversized.name = sent.name;
  oversized.platform = sent.platform;
  oversized.os = sent.os;
  oversized.caps = sent.caps;
  auto probe = start_probe(listener.endpoint());
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->read_frame());
  peer->send_frame(vm::protocol::encode_plain(Plain{oversized}));
  ASSERT_TRUE(peer->closed_by_peer());
  ASSERT_TRUE(harness.runtime.settle());
  ASSERT_TRUE(probe.done());
  const auto answer = probe.take();
  ASSERT_TRUE(answer) << answer.error().full();
  const velmoranth_test::KeptAnnouncement kept;
  EXPECT_EQ(answer->id, other_device.id);
  EXPECT_TRUE(velmoranth_test::is_kept(answer->name, kept.name));
  EXPECT_TRUE(velmoranth_test::is_kept(answer->platform, kept.platform));
  EXPECT_TRUE(velmoranth_test::is_kept(answer->os, kept.os));
  EXPECT_EQ(answer->caps, kept.caps);
}

TEST_F(HelloProbeTest, AnyOtherReplyIsAWrongAnswer) {
  // The replies fail at different depths: a valid message of the wrong type, a body that does not
  // decode, a header that is refused by its length alone, and a hello with an unusable id. No body
  // follows the 0xffffffff header, and the clock stands still, so a probe that waited for one
  // would never hang up.
  const struct {
    const char* name;
    std::string bytes;
  } replies[] = {
      {"another message",
       velmoranth_test::frame_of(R"({"type":"error","code":"bad_request","message":"unexpected message"})")},
      {"no message at all", velmoranth_test::frame_of("\x01 not json")},
      {"a frame over the size limit", velmoranth_test::header_of(0xffffffff)},
      {"a hello whose id is no UUID text",
       velmoranth_test::frame_of(
           R"({"type":"hello","v":1,"id":"phone","name":"P","platform":"a","port":1})")},
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.name);
    auto probe = start_probe(listener.endpoint());
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->read_frame());
    peer->send(reply.bytes);
    ASSERT_TRUE(peer->closed_by_peer());
    ASSERT_TRUE(harness.runtime.settle());
    ASSERT_TRUE(probe.done());
    const auto answer = probe.take();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().full(), "잘못된 응답");
    // A frame over the limit is a transport error when read directly from a connection. The probe
    // turns it into a wrong answer, because a device that replied was reached.
    EXPECT_FALSE(answer.error().is_transport());
    EXPECT_FALSE(answer.error().connect_failed());
  }
}

// Only a connect that failed says that nothing takes connections at the address: a device that accepts
// and closes, or accepts and stays silent, is there.
TEST_F(HelloProbeTest, OnlyAFailedConnectCarriesTheConnectMark) {
  {
    SCOPED_TRACE("refused");
    auto probe = start_probe(velmoranth_test::closed_port());
    ASSERT_TRUE(harness.runtime.settle());
    // The outcome arrives through a real socket in real time, so one settle may come too early;
    // the condition is polled instead.
    ASSERT_TRUE(velmoranth_test::eventually([&] { return probe.done(); }));
    const auto answer = probe.take();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().connect_failed());
    EXPECT_TRUE(answer.error().is_transport());
  }
  {
    SCOPED_TRACE("closed at accept");
    auto probe = start_probe(listener.endpoint());
    // Nothing keeps the accepted connection, so it is closed as soon as this statement ends.
    ASSERT_TRUE(listener.accept());
    ASSERT_TRUE(velmoranth_test::eventually([&] { return probe.done(); }));
    const auto answer = probe.take();
    ASSERT_FALSE(answer);
    EXPECT_FALSE(answer.error().connect_failed());
    // Both failures are transport errors, so only connect_failed separates an address where
    // nothing listens from a device that hung up.
    EXPECT_TRUE(answer.error().is_transport());
  }
}

TEST_F(HelloProbeTest, ASilentListenerTimesOutThreeSecondsAfterTheConnect) {
  auto probe = start_probe(listener.endpoint());
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  // Receiving the hello proves that the connect is over, so the limit measured next is the one for
  // the answer. The clock has not moved since the start, which makes it exactly 3s.
  ASSERT_TRUE(peer->read_frame());
  const auto answer = velmoranth_test::ends_at_limit(harness.clock, probe, 3s);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(velmoranth_test::timed_out_with(*answer, "응답 시간 초과"));
  EXPECT_FALSE(answer->error().connect_failed());
}

TEST_F(HelloProbeTest, ADroppedHandshakeTimesOutAfterOneAndAHalfSeconds) {
  RawListener full(0);
  // Fills the only place in the listen queue and holds it until the test ends, so the probe's
  // handshake is never completed.
  const auto filler = velmoranth_test::raw_connect(full.endpoint());
  auto probe = start_probe(full.endpoint());
  const auto answer = velmoranth_test::ends_at_limit(harness.clock, probe, 1500ms);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(velmoranth_test::timed_out_with(*answer, "연결 시간 초과"));
  // Unlike a silent device, this timeout carries the connect mark, since no connection was ever
  // made.
  EXPECT_TRUE(answer->error().connect_failed());
}

// A link-local address is only reachable through its zone: the stored text "fe80::2%<link>" must dial the
// device on that link.
TEST(HelloProbeZone, ALinkLocalAddressWithItsZoneReachesTheDevice) {
  if (!velmoranth_test::ScratchNamespace::allowed()) GTEST_SKIP() << "network namespace tests need root";
  velmoranth_test::ScratchNamespace scratch;
  ASSERT_TRUE(scratch.ok()) << "the ip command could not set up the namespace";
  // Returns the reason for a failure, or nullopt for success. The fatal gtest assertions return
  // void, so they cannot be used in a lambda with a result.
  const auto outcome = scratch.run_inside([&]() -> std::optional<std::string> {
    // A zone names an interface on the machine that uses the address. The same fe80::2 is
    // therefore bound through the second link, where it is listened on, and dialled through the
    // first.
    const auto listen_at = vm::engine::parse_ip_text("fe80::2%" + scratch.second_link);
    const auto dial = vm::engine::parse_ip_text("fe80::2%" + scratch.first_link);
    if (!listen_at || !dial) return "the zoned texts do not parse";
    // The scope id is the numeric index of the interface. Without it the system cannot tell which
    // link a link-local address belongs to.
    if (dial->to_v6().scope_id() != ::if_nametoindex(scratch.first_link.c_str())) return "zone lost";
    // Port 0 lets the system choose a free port; the probe below asks the listener which one it
    // got. A Linux socket belongs to the network namespace of the thread that creates it, so the
    // listener and the engine are both built inside.
    RawListener listener(asio::ip::tcp::endpoint(*listen_at, 0), 4);
    if (!listener.valid()) return "cannot listen";
    EngineHarness harness;
    auto engine = harness.prepare();
    if (!engine) return engine.error().full();
    TaskResult<Hello> probe(harness.runtime,
                            vm::engine::net::probe_peer(*engine, {*dial, listener.endpoint().port()}));
    auto peer = listener.accept();
    if (!peer || !peer->read_frame()) return "no hello arrived";
    peer->send_frame(vm::protocol::encode_plain(Plain{other_device}));
    // Checked in this order on purpose: the probe's close shows that it took the reply, settling
    // lets its task finish, and only then is done() meaningful.
    if (!peer->closed_by_peer() || !harness.runtime.settle() || !probe.done()) return "the probe did not end";
    const auto answer = probe.take();
    if (!answer) return answer.error().full();
    if (*answer != other_device) return "another hello came back";
    return std::nullopt;
  });
  EXPECT_EQ(outcome, std::nullopt);
}

}  // namespace
