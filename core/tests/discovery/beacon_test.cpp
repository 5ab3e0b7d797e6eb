/*
 * Exercises the UDP beacon sender and receiver over real loopback sockets, while the time they see
 * stands still on a manual clock. A test builds a BeaconDevice, whose identity watch feeds the
 * beacons and whose channel brings back the sightings, and a UdpPeer plays the other side of the
 * network. Tests move the clock or send a datagram, then let the runtime settle before they look,
 * so that silence can be asserted as firmly as a message. The last two tests call the target list
 * and the reply table directly, without sockets or a runtime.
 */
#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/beacon_replies.hpp"
#include "discovery/beacon_targets.hpp"
#include "discovery/beacons.hpp"
#include "protocol/beacon.hpp"
#include "runtime/fake/manual_clock.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"
#include "support/log_capture.hpp"
#include "udp_peer.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::UdpPeer;
using vm::discovery::BeaconOptions;
using vm::engine::DiscoveredPeer;
using vm::protocol::DeviceIdentity;

// The log target the capture is asked for. It has to match the one the beacon code logs under, or
// the waiting loop in the oversized-datagram test runs to its limit.
constexpr std::string_view kDiscoveryTarget = "velmoranth_core::discovery";

// Platform and port are the same for each device here, so a test varies just the id, the name and
// the label. Passing nullopt for the label leaves the "os" key out of the beacon.
DeviceIdentity identity(std::string id, std::string name, std::optional<std::string> os = "Windows 11") {
  return DeviceIdentity{std::move(id), std::move(name), "windows", 42901, std::move(os)};
}

// Goes through the program's own encoder, so a reply can be compared with it as whole text. The
// wire format itself is pinned by the literal JSON in the first test.
std::string beacon_of(const DeviceIdentity& device) {
  return vm::protocol::encode_beacon(vm::protocol::make_beacon(device));
}

asio::ip::udp::endpoint loopback(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// One device's beacons on 127.0.0.1 with a system-chosen port, on a manual clock; its sightings go to a
// channel the test reads.
class BeaconDevice {
 public:
  // A constructor can't use ASSERT, so a failed start is recorded by EXPECT and leaves the port at
  // 0.
  BeaconDevice(vm::runtime::Runtime& runtime, vm::runtime::Clock& clock, DeviceIdentity self,
               std::vector<asio::ip::udp::endpoint> targets)
      : identity(std::move(self)), runtime_(runtime) {
    BeaconOptions options;
    options.bindAddress = asio::ip::address_v4::loopback();
    options.port = 0;
    options.targets = std::move(targets);
    auto channel = vm::runtime::make_bounded_channel<DiscoveredPeer>(256);
    sightings_.emplace(std::move(channel.second));
    // Both subscriptions come from the same watch, so one send on it reaches both. The sending end
    // of the channel moves away here and the device keeps the receiver alone.
    auto started = vm::discovery::start_beacons(runtime, clock, options, identity.subscribe(),
                                                identity.subscribe(), std::move(channel.first));
    EXPECT_TRUE(started) << started.error().full();
    if (started) port = started->port();
  }

  // The next sighting; the limit of real time only keeps a broken test from hanging.
  std::optional<DiscoveredPeer> next_sighting(std::chrono::milliseconds limit = 10s) {
    // The limit runs on the system clock on purpose: the manual clock moves only when a test
    // advances it, so a limit set there would not end a wait for a sighting that never comes.
    auto received =
        runtime_.block_on(vm::runtime::within(vm::runtime::system_clock(), limit, sightings_->recv()));
    if (!received) return std::nullopt;
    return *received;
  }
  // Whether a sighting is queued now (one that is queued is taken at once, long before the limit).
  bool has_sighting() { return next_sighting(50ms).has_value(); }

  // Public so that a test can send a new identity while the beacons run.
  vm::runtime::Watch<DeviceIdentity> identity;
  std::uint16_t port = 0;

 private:
  vm::runtime::Runtime& runtime_;
  std::optional<vm::runtime::Receiver<DiscoveredPeer>> sightings_;
};

class BeaconTest : public ::testing::Test {
 protected:
  // The beacon tasks outlive each test's devices and use the clock; they must be at rest before it goes.
  void TearDown() override { ASSERT_TRUE(runtime.settle()); }

  // Must stand before the clock, which is built on it. Members are destroyed in reverse order, so
  // the clock goes while the runtime still exists.
  vm::runtime::Runtime runtime;
  vm::runtime::fake::ManualClock clock{runtime};
};

TEST_F(BeaconTest, EachCycleSendsTheCurrentBeaconToEveryTarget) {
  UdpPeer first;
  UdpPeer second;
  BeaconDevice device(runtime, clock, identity("a1b2c3d4-0000-4000-8000-000000000001", "Desk"),
                      {loopback(first.port()), loopback(second.port())});
  // Compared as exact text, so the order of the keys and the absence of spaces are tested too.
  const std::string with_os =
      R"({"app":"velmoranth","v":1,"id":"a1b2c3d4-0000-4000-8000-000000000001","name":"Desk",)"
      R"("platform":"windows","port":42901,"os":"Windows 11"})";
  EXPECT_EQ(first.receive(), with_os);
  EXPECT_EQ(second.receive(), with_os);

  // An unknown label leaves the key out; the next cycle carries it.
  device.identity.send(identity("a1b2c3d4-0000-4000-8000-000000000001", "Desk", std::nullopt));
  ASSERT_TRUE(runtime.settle());
  const std::string without_os =
      R"({"app":"velmoranth","v":1,"id":"a1b2c3d4-0000-4000-8000-000000000001","name":"Desk",)"
      R"("platform":"windows","port":42901})";
  EXPECT_EQ(first.receive(), without_os);
  EXPECT_EQ(second.receive(), without_os);
}

TEST_F(BeaconTest, ARenameGoesOutAtOnceAndRestartsTheRhythm) {
  UdpPeer peer;
  BeaconDevice device(runtime, clock, identity("me", "Desk"), {loopback(peer.port())});
  // Takes the beacon sent at the start, so that what is pending later can only be a newer one.
  ASSERT_TRUE(peer.receive());
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_FALSE(peer.pending());

  device.identity.send(identity("me", "Renamed"));
  // The clock has not moved since the rename, so what is pending now was caused by the new
  // identity and not by the rhythm.
  ASSERT_TRUE(runtime.settle());
  auto renamed = peer.pending();
  ASSERT_TRUE(renamed);
  EXPECT_EQ(vm::protocol::decode_beacon(*renamed)->name, "Renamed");

  // The old rhythm would send at 3 s; the new one counts from the rename at 1 s.
  ASSERT_TRUE(clock.advance(2s));
  EXPECT_FALSE(peer.pending());
  // The clock now reaches 4 s, which is the rename at 1 s plus the interval of 3 s.
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_TRUE(peer.pending());
}

TEST_F(BeaconTest, TheReceiverTurnsOnlyValidBeaconsOfOtherDevicesIntoSightings) {
  BeaconDevice device(runtime, clock, identity("me", "Desk"), {});
  UdpPeer peer;
  struct Case {
    const char* what;
    std::string datagram;
    std::optional<DiscoveredPeer> sighting;
  };
  const auto address = asio::ip::make_address("127.0.0.1");
  // The accepted rows show that another "v", unknown keys, a null label, a different key order and
  // outer spaces do no harm. The port of a sighting comes from the text, its address from where
  // the datagram was sent. Among the refused rows, 65536 is one more than 16 bits hold, and "own
  // id" carries the device's id "me" under another name.
  const std::vector<Case> cases = {
      {"extra key",
       R"({"app":"velmoranth","v":2,"id":"p1","name":"Phone","platform":"android","port":42901,"os":"Android 14","x":[1]})",
       DiscoveredPeer{"p1", "Phone", "android", "Android 14", 42901, address}},
      {"os null",
       R"( {"os":null,"port":7,"platform":"linux","name":"Box","id":"p2","v":1,"app":"velmoranth"} )",
       DiscoveredPeer{"p2", "Box", "linux", std::nullopt, 7, address}},
      {"port above 65535",
       R"({"app":"velmoranth","v":1,"id":"p3","name":"N","platform":"linux","port":65536})",
       {}},
      {"missing platform", R"({"app":"velmoranth","v":1,"id":"p4","name":"N","port":1})", {}},
      {"other letter case",
       R"({"app":"Velmoranth","v":1,"id":"p5","name":"N","platform":"linux","port":1})",
       {}},
      {"own id", beacon_of(identity("me", "Echo")), {}},
      {"not JSON", "velmoranth", {}},
      {"empty", "", {}},
  };
  int marker = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    peer.send_to(device.port, row.datagram);
    // A valid beacon after each case: the first sighting that follows tells what the case gave.
    const std::string marker_id = "marker-" + std::to_string(++marker);
    // Each marker has its own number, so one left over from an earlier row can't pass for this
    // row's.
    peer.send_to(device.port, beacon_of(identity(marker_id, "Marker")));
    auto first = device.next_sighting();
    ASSERT_TRUE(first);
    // For "extra key" the first sighting is p1 and marker-1 follows; for "empty" nothing comes of
    // the case and marker-8 is already the first.
    if (row.sighting) {
      DiscoveredPeer expected = *row.sighting;
      EXPECT_EQ(*first, expected);
      first = device.next_sighting();
      ASSERT_TRUE(first);
    }
    EXPECT_EQ(first->id, marker_id);
  }
}

TEST_F(BeaconTest, ADeviceGetsOneReplyAndNoSecondUntilMoreThanTheReplyIntervalHasPassed) {
  BeaconDevice device(runtime, clock, identity("me", "Desk"), {});
  UdpPeer peer;
  const std::string heard = beacon_of(identity("phone", "Phone"));
  // The order matters: the sighting proves that the datagram was read, and settling then gives a
  // reply the chance to leave. Only after both does an empty result mean that no reply was sent.
  const auto hear = [&] {
    peer.send_to(device.port, heard);
    EXPECT_TRUE(device.next_sighting());
    EXPECT_TRUE(runtime.settle());
    return peer.pending();
  };
  const auto reply = hear();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, beacon_of(identity("me", "Desk")));
  ASSERT_TRUE(clock.advance(5s));
  EXPECT_FALSE(hear());
  // The unanswered beacon at 5 s does not restart the interval. This step makes it 10 s since the
  // reply, which is still held back, and one nanosecond more lets the next reply out.
  ASSERT_TRUE(clock.advance(5s));
  EXPECT_FALSE(hear()) << "exactly 10 s after the reply";
  ASSERT_TRUE(clock.advance(1ns));
  EXPECT_TRUE(hear());
}

// A broadcasts, B hears it and replies, A hears the reply and replies once; B's answer for A is still
// fresh, so the exchange stops there.
TEST_F(BeaconTest, TwoDevicesExchangeOneReplyEachThenFallSilent) {
  // B comes first because A needs B's port as its target.
  BeaconDevice b(runtime, clock, identity("device-b", "B"), {});
  BeaconDevice a(runtime, clock, identity("device-a", "A"), {loopback(b.port)});

  // The first sighting is A's broadcast and the second is A's reply to B's reply.
  for (int seen = 0; seen < 2; ++seen) {
    auto sighting = b.next_sighting();
    ASSERT_TRUE(sighting);
    EXPECT_EQ(sighting->id, "device-a");
  }
  auto sighting = a.next_sighting();
  ASSERT_TRUE(sighting);
  EXPECT_EQ(sighting->id, "device-b");
  EXPECT_EQ(sighting->port, 42901) << "the beacon's port, not the datagram's";

  // The manual clock stands still, so no new cycle of A can add a sighting to the checks below.
  ASSERT_TRUE(runtime.settle());
  EXPECT_FALSE(a.has_sighting());
  EXPECT_FALSE(b.has_sighting());
}

TEST_F(BeaconTest, AnOversizedDatagramIsAReceiveErrorFollowedByAPause) {
  velmoranth_test::LogCapture logs;
  BeaconDevice device(runtime, clock, identity("me", "Desk"), {});
  UdpPeer peer;
  std::string oversized = beacon_of(identity("big", "Big"));
  // Pads to 4097 bytes, one over the 4096-byte limit. Trailing spaces are harmless in JSON, so the
  // size is the only thing wrong with this beacon.
  oversized.append(4097 - oversized.size(), ' ');
  peer.send_to(device.port, oversized);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The datagram arrives through a real socket, so the wait for the log line is in real time.
  while (logs.messages(kDiscoveryTarget).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // The pause has to be waiting on the manual clock before that is advanced, or the 499 ms and 1
  // ms below would be counted from a later start.
  ASSERT_TRUE(runtime.settle());
  // Comparing the whole list also shows that one oversized datagram is logged just once.
  EXPECT_EQ(logs.messages(kDiscoveryTarget), std::vector<std::string>{"beacon recv: Message too long"});
  EXPECT_EQ(logs.lines().back().level, vm::util::LogLevel::Debug);

  // Exactly the buffer's size still counts, once the pause is over.
  std::string largest = beacon_of(identity("full", "Full"));
  largest.append(4096 - largest.size(), ' ');
  peer.send_to(device.port, largest);
  // The datagram is already sent but stays unread until the pause of 500 ms is over: nothing at
  // 499 ms, the sighting at 500 ms.
  ASSERT_TRUE(clock.advance(499ms));
  EXPECT_FALSE(device.has_sighting());
  ASSERT_TRUE(clock.advance(1ms));
  auto sighting = device.next_sighting();
  ASSERT_TRUE(sighting);
  EXPECT_EQ(sighting->id, "full");
}

TEST(BeaconTargets, StartWithTheLimitedBroadcastAndNameEachBroadcastAddressOnce) {
  using vm::platform::Ipv4Interface;
  const auto ip = [](const char* text) { return asio::ip::make_address_v4(text).to_uint(); };
  const auto endpoint = [](const char* text) {
    return asio::ip::udp::endpoint(asio::ip::make_address_v4(text), 42900);
  };
  EXPECT_EQ(vm::discovery::beacon_targets({}, 42900), (std::vector{endpoint("255.255.255.255")}));
  // Five interfaces give two new targets. The third repeats the first one's broadcast address, the
  // fourth has none, and the fifth names the limited broadcast that already leads the list. The
  // rest keep the order in which they first appear.
  const std::vector<Ipv4Interface> interfaces{
      {ip("192.168.1.3"), 24, ip("192.168.1.255")}, {ip("10.0.0.2"), 8, ip("10.255.255.255")},
      {ip("192.168.1.4"), 24, ip("192.168.1.255")}, {ip("172.16.0.9"), 0, std::nullopt},
      {ip("10.9.9.9"), 0, ip("255.255.255.255")},
  };
  EXPECT_EQ(
      vm::discovery::beacon_targets(interfaces, 42900),
      (std::vector{endpoint("255.255.255.255"), endpoint("192.168.1.255"), endpoint("10.255.255.255")}));
}

TEST(ReplyTable, ForgetsAFloodOfIdsOnceTheirRepliesNoLongerHoldAnythingBack) {
  const vm::runtime::Clock::Instant start{std::chrono::hours(1)};
  vm::discovery::ReplyTable table(10s);
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(table.should_reply("flood-" + std::to_string(i), start));
  EXPECT_EQ(table.size(), 10'000u);
  // At exactly 10 s the earlier reply still holds this one back.
  EXPECT_FALSE(table.should_reply("flood-7", start + 10s));
  EXPECT_TRUE(table.should_reply("late", start + 10s + 1ns));
  // The call for "late" cleared the 10,000 expired entries itself and left its own, so the table
  // needs no separate clean-up.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.should_reply("flood-7", start + 10s + 1ns));
  // A reply stamped later than now (a clock step back) still holds.
  EXPECT_FALSE(table.should_reply("late", start + 5s));
}

}  // namespace
