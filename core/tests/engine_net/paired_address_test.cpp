#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/log_target.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine/peer_target.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "store/config.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using namespace velmoranth_test;

constexpr const char* kOwnId = "1b2c3d4e-0000-4000-8000-000000000001";
constexpr const char* kPairedPeerId = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";
constexpr std::uint8_t kPairedKeyFill = 9;

std::string hello_body(std::string_view id, std::uint16_t port, std::string_view name = "Laptop") {
  return R"({"type":"hello","v":1,"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
         R"(","platform":"macos","port":)" + std::to_string(port) + R"(,"caps":["resume","history"]})";
}

std::shared_ptr<const vm::crypto::SessionCipher> paired_cipher() {
  return *vm::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, kPairedKeyFill));
}

// A device answering at its own listener in a thread of its own: a hello with `hello_id`, and every secure
// exchange with an ack. The real device opens the sealed messages and keeps what they bring; a forger acks
// unread. While its slots are taken, a device closes every connection as it accepts it.
class PlayedDevice {
 public:
  PlayedDevice(asio::ip::tcp::endpoint at, std::string hello_id, bool opens_messages)
      : listener_(at, 16), hello_id_(std::move(hello_id)), opens_(opens_messages) {
    thread_ = std::thread([this] { serve(); });
  }
  PlayedDevice(asio::ip::address at, std::string hello_id, bool opens_messages)
      : PlayedDevice(asio::ip::tcp::endpoint(at, 0), std::move(hello_id), opens_messages) {}
  ~PlayedDevice() {
    stop_ = true;
    thread_.join();
  }

  bool listening() const { return listener_.valid(); }
  const asio::ip::tcp::endpoint& endpoint() const { return listener_.endpoint(); }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  int histories() const { return histories_.load(); }
  int acks() const { return acks_.load(); }
  int accepted() const { return accepted_.load(); }
  void take_slots(bool taken) { slots_taken_ = taken; }

 private:
  void serve() {
    while (!stop_) {
      auto conn = listener_.accept(20ms);
      if (!conn) continue;
      ++accepted_;
      if (slots_taken_) continue;
      const auto first = conn->read_frame(2s);
      if (!first) continue;
      if (first->find(R"("type":"hello")") != std::string::npos) {
        conn->send_frame(hello_body(hello_id_, endpoint().port()));
        continue;
      }
      if (opens_ && !open_message(*conn)) continue;
      conn->send_frame(R"({"type":"ack"})");
      ++acks_;
    }
  }

  bool open_message(RawConnection& conn) {
    const auto sealed = conn.read_frame(2s);
    if (!sealed) return false;
    auto opened = vm::crypto::open_frame(*paired_cipher(), kOwnId,
                                         vm::util::ByteBuffer(sealed->begin(), sealed->end()));
    if (!opened) return false;
    auto message =
        vm::protocol::decode_secure_msg(std::string(opened->plaintext().begin(), opened->plaintext().end()));
    if (!message) return false;
    if (const auto* clip = std::get_if<vm::protocol::ClipMeta>(&message->message)) {
      std::lock_guard lock(mutex_);
      texts_.push_back(clip->text.value_or(""));
    } else if (std::holds_alternative<vm::protocol::SecureMsg::History>(message->message)) {
      ++histories_;
    }
    return true;
  }

  RawListener listener_;
  std::string hello_id_;
  bool opens_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> slots_taken_{false};
  std::atomic<int> acks_{0};
  std::atomic<int> histories_{0};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

// An engine paired with kPairedPeerId, which it remembers at `in_use`; beacons reach it through the fake
// discovery source, everything else over the real network layer on loopback.
struct PairedEngine {
  explicit PairedEngine(const asio::ip::tcp::endpoint& in_use) {
    vm::store::Config stored;
    stored.deviceId = kOwnId;
    auto peer = paired_peer(kPairedPeerId, "Laptop", kPairedKeyFill);
    peer.lastIp = in_use.address().to_string();
    peer.lastPort = in_use.port();
    stored.peers = {peer};
    harness.write_config(stored);
    auto config = harness.config();
    config.beaconEnabled = true;
    config.network = std::make_shared<vm::engine::net::TcpPeerNetwork>();
    auto started = harness.start(std::move(config));
    if (started) engine.emplace(std::move(started).value());
  }

  vm::engine::DeviceState row() const {
    return engine->with_state(
        [](const vm::engine::EngineState& state) { return state.devices.at(kPairedPeerId); });
  }
  bool probe_ended() const {
    return engine->with_state([](const vm::engine::EngineState& state) {
      const auto check = state.addressChecks.find(kPairedPeerId);
      return check != state.addressChecks.end() && !check->second.probing;
    });
  }
  std::int64_t history_mark() const {
    return engine->with_state(
        [](const vm::engine::EngineState& state) { return state.config.peers.at(0).historySyncedMs; });
  }
  // A text this device copied earlier, which a history sync offers the peer.
  void copied_earlier(std::string text) {
    engine->with_state([&](vm::engine::EngineState& state) {
      vm::store::HistoryEntry entry;
      entry.id = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
      entry.size = text.size();
      entry.hash = "hash of " + text;
      entry.text = std::move(text);
      entry.ts = 1'000;
      state.history.push_back(std::move(entry));
    });
  }
  vm::store::PairedPeer saved_peer() {
    EXPECT_TRUE(harness.runtime.settle());
    std::ifstream in(harness.data_dir() / "config.json", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = vm::store::parse_config(bytes);
    EXPECT_TRUE(parsed) << parsed.error().full();
    return parsed->peers.at(0);
  }

  EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
};

const auto kForgerAddress = asio::ip::make_address("127.0.0.2");

enum class Spoof { Beacon, Hello };

void spoof(PairedEngine& paired, Spoof how, const asio::ip::tcp::endpoint& forger) {
  if (how == Spoof::Beacon) {
    auto sightings = paired.harness.discovery->sightings();
    ASSERT_TRUE(sightings);
    ASSERT_EQ(sightings->try_send(vm::engine::DiscoveredPeer{.id = kPairedPeerId,
                                                             .name = "spoofed",
                                                             .platform = "windows",
                                                             .os = std::nullopt,
                                                             .port = forger.port(),
                                                             .ip = forger.address()}),
              vm::runtime::TrySend::Sent);
    return;
  }
  auto conn = raw_connect({asio::ip::address_v4::loopback(), (*paired.engine)->port}, kForgerAddress);
  ASSERT_TRUE(conn.valid());
  ASSERT_TRUE(conn.send_frame(hello_body(kPairedPeerId, forger.port(), "spoofed")));
  ASSERT_TRUE(conn.read_frame());
}

// Sends a text to the peer where the engine would send it now; true once acknowledged.
bool send_text(PairedEngine& paired, const std::string& text) {
  const auto target = vm::engine::peer_target(*paired.engine, kPairedPeerId);
  if (!target) return false;
  vm::store::HistoryEntry entry;
  entry.id = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
  entry.text = text;
  TaskResult<vm::util::Status> sent(
      paired.harness.runtime,
      (*paired.engine)->network->send_entry_to_peer(*paired.engine, *target, entry, false));
  return eventually([&] { return sent.done(); }) && static_cast<bool>(sent.take());
}

// The paired device seals a text to the engine from `from`; true once the engine acknowledged it.
bool seal_text_from(PairedEngine& paired, const asio::ip::address& from, std::string clip_id) {
  vm::protocol::ClipMeta clip;
  clip.id = std::move(clip_id);
  clip.kind = vm::store::ClipKind::Text;
  clip.text = "sealed by the device";
  clip.ts = 1'700'000'000'000;
  clip.origin = kPairedPeerId;
  const auto sealed = vm::crypto::seal_frame(*paired_cipher(), kPairedPeerId,
                                             vm::protocol::encode_secure_msg(vm::protocol::SecureMsg{clip}));
  auto conn = raw_connect({asio::ip::address_v4::loopback(), (*paired.engine)->port}, from);
  if (!conn.valid()) return false;
  conn.send(frame_of(std::string(R"({"type":"secure","from":")") + kPairedPeerId + R"("})") +
            std::string(sealed.begin(), sealed.end()));
  const auto answer = conn.read_frame();
  return answer == R"({"type":"ack"})";
}

// Moves the clock on one probe interval at a time, the network answering in between, until `condition`
// holds; false when it still does not after `intervals` of them.
bool within_probe_intervals(PairedEngine& paired, int intervals, const std::function<bool()>& condition) {
  for (int passed = 0;; ++passed) {
    if (eventually(condition, 300ms)) return true;
    if (passed == intervals || !paired.harness.clock.advance((*paired.engine)->config.limits.probeInterval)) {
      return false;
    }
  }
}

std::string text_of(const asio::ip::tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// A forged beacon or hello that names a paired device at another address leaves the device where it
// answers: what is sent goes on reaching it, not the forger who claims its id.
TEST(PairedAddress, ASpoofedSightingDoesNotRedirectADeviceThatStillAnswers) {
  for (const Spoof how : {Spoof::Beacon, Spoof::Hello}) {
    SCOPED_TRACE(how == Spoof::Beacon ? "beacon" : "hello");
    PlayedDevice real(asio::ip::address_v4::loopback(), kPairedPeerId, true);
    PlayedDevice forger(kForgerAddress, kPairedPeerId, false);
    PairedEngine paired(real.endpoint());
    ASSERT_TRUE(paired.engine);

    spoof(paired, how, forger.endpoint());
    ASSERT_TRUE(eventually([&] { return paired.probe_ended(); }));

    const auto device = paired.row();
    EXPECT_EQ(device.address, real.endpoint().address());
    EXPECT_EQ(device.port, real.endpoint().port());
    EXPECT_NE(device.name, "spoofed");
    const auto saved = paired.saved_peer();
    EXPECT_EQ(saved.lastIp, "127.0.0.1");
    EXPECT_EQ(saved.lastPort, real.endpoint().port());

    for (const char* text : {"one", "two", "three"}) EXPECT_TRUE(send_text(paired, text));
    EXPECT_EQ(real.texts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(forger.acks(), 0);
  }
}

// A forger who holds all the real device's slots, so that it closes every connection as it accepts it,
// has not made it gone: forged beacons, one per probe interval, leave it where it is, and once its slots
// are free the copies and the history reach it, none the forger.
TEST(PairedAddress, ADeviceWhoseSlotsAreTakenIsNotGoneForAForgedBeacon) {
  PlayedDevice real(asio::ip::address_v4::loopback(), kPairedPeerId, true);
  PlayedDevice forger(kForgerAddress, kPairedPeerId, false);
  // Before the engine, so that it outlives the engine's last line.
  velmoranth_test::LogCapture logs;
  PairedEngine paired(real.endpoint());
  ASSERT_TRUE(paired.engine);
  paired.copied_earlier("copied before the forger came");
  real.take_slots(true);

  for (int round = 1; round <= 3; ++round) {
    spoof(paired, Spoof::Beacon, forger.endpoint());
    ASSERT_TRUE(eventually([&] { return paired.probe_ended() && real.accepted() >= round; }));
    ASSERT_TRUE(paired.harness.clock.advance((*paired.engine)->config.limits.probeInterval));
  }

  const auto device = paired.row();
  EXPECT_EQ(device.address, real.endpoint().address());
  EXPECT_EQ(device.port, real.endpoint().port());
  const auto saved = paired.saved_peer();
  EXPECT_EQ(saved.lastIp, "127.0.0.1");
  EXPECT_EQ(saved.lastPort, real.endpoint().port());
  const auto logged = logs.messages(vm::engine::log_target);
  EXPECT_NE(std::ranges::find(logged, "paired device " + std::string(kPairedPeerId) + " announced at " +
                                          text_of(forger.endpoint()) + ": kept at " +
                                          text_of(real.endpoint()) + ", which still takes connections"),
            logged.end());

  real.take_slots(false);
  for (const char* text : {"one", "two", "three"}) EXPECT_TRUE(send_text(paired, text));
  EXPECT_EQ(real.texts(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(
      within_probe_intervals(paired, 4, [&] { return real.histories() == 1 && paired.history_mark() > 0; }));
  EXPECT_EQ(forger.acks(), 0);
}

// A device whose address changed no longer answers at the old one: a sighting at the new one moves it once
// two probes an interval apart found the old one refused, and the move is saved once the device sealed a
// frame from there.
TEST(PairedAddress, ADeviceThatMovedIsSavedAtItsNewAddressOnceItSealsAFrameFromThere) {
  for (const Spoof how : {Spoof::Beacon, Spoof::Hello}) {
    SCOPED_TRACE(how == Spoof::Beacon ? "beacon" : "hello");
    PlayedDevice moved(kForgerAddress, kPairedPeerId, true);
    const auto former = closed_port();
    velmoranth_test::LogCapture logs;
    PairedEngine paired(former);
    ASSERT_TRUE(paired.engine);

    spoof(paired, how, moved.endpoint());
    ASSERT_TRUE(within_probe_intervals(paired, 2, [&] { return paired.row().address == kForgerAddress; }));

    EXPECT_EQ(paired.row().port, moved.endpoint().port());
    const auto logged = logs.messages(vm::engine::log_target);
    EXPECT_NE(std::ranges::find_if(logged,
                                   [&](const std::string& line) {
                                     return line.starts_with("paired device " + std::string(kPairedPeerId) +
                                                             " moved from " + text_of(former) + " to " +
                                                             text_of(moved.endpoint()));
                                   }),
              logged.end());
    EXPECT_EQ(paired.saved_peer().lastPort, former.port());
    EXPECT_TRUE(send_text(paired, "after the move"));
    EXPECT_EQ(moved.texts(), std::vector<std::string>{"after the move"});

    ASSERT_TRUE(seal_text_from(paired, kForgerAddress, "6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d"));
    const auto saved = paired.saved_peer();
    EXPECT_EQ(saved.lastIp, "127.0.0.2");
    EXPECT_EQ(saved.lastPort, moved.endpoint().port());
  }
}

// While the real device was away a forger took its place; the device's own sealed frame from its address
// brings the row back with the port it listens on, and what the forger acked in between raised nothing: the
// history still reaches the device.
TEST(PairedAddress, TheDevicesSealedFrameTakesItsRowBackWithItsOwnPort) {
  const auto home = closed_port();
  PlayedDevice forger(kForgerAddress, kPairedPeerId, false);
  PairedEngine paired(home);
  ASSERT_TRUE(paired.engine);
  paired.copied_earlier("copied while the device was away");
  vm::engine::set_device_caps(*paired.engine, kPairedPeerId, {"resume", "history"});

  spoof(paired, Spoof::Beacon, forger.endpoint());
  ASSERT_TRUE(within_probe_intervals(paired, 2, [&] { return paired.row().address == kForgerAddress; }));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(paired.harness.clock.advance((*paired.engine)->config.limits.probeInterval));
  }
  EXPECT_EQ(paired.history_mark(), 0);

  PlayedDevice real(home, kPairedPeerId, true);
  ASSERT_TRUE(real.listening());
  ASSERT_TRUE(
      seal_text_from(paired, asio::ip::address_v4::loopback(), "7b6c5d4e-3f2a-4b1c-8d9e-0f1a2b3c4d5e"));

  const auto device = paired.row();
  EXPECT_EQ(device.address, home.address());
  EXPECT_EQ(device.port, home.port());
  EXPECT_TRUE(send_text(paired, "back home"));
  EXPECT_EQ(real.texts(), std::vector<std::string>{"back home"});
  EXPECT_TRUE(
      within_probe_intervals(paired, 4, [&] { return real.histories() == 1 && paired.history_mark() > 0; }));
  const auto saved = paired.saved_peer();
  EXPECT_EQ(saved.lastIp, "127.0.0.1");
  EXPECT_EQ(saved.lastPort, home.port());
}

}  // namespace
