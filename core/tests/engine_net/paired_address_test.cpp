#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "crypto/sealed_frame.hpp"
#include "engine/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "engine/peer_target.hpp"
#include "engine_net/raw_peer.hpp"
#include "engine_net/served_engine.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "protocol/secure.hpp"
#include "store/config.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using namespace velmoranth_test;

constexpr const char* kOwnId = "1b2c3d4e-0000-4000-8000-000000000001";
constexpr const char* kPairedPeerId = "3a6b9c2d-4e5f-4a1b-8c7d-0e1f2a3b4c5d";
constexpr std::uint8_t kPairedKeyFill = 9;

std::string hello_body(std::string_view id, std::uint16_t port, std::string_view name = "Laptop") {
  return R"({"type":"hello","v":1,"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
         R"(","platform":"macos","port":)" + std::to_string(port) + "}";
}

// A device answering at its own listener in a thread of its own: a hello with `hello_id`, and every secure
// exchange with an ack. The real device opens the sealed clip and keeps its text; a forger acks unread.
class PlayedDevice {
 public:
  PlayedDevice(asio::ip::address at, std::string hello_id, bool opens_clips)
      : listener_(asio::ip::tcp::endpoint(at, 0), 16), hello_id_(std::move(hello_id)), opens_(opens_clips) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PlayedDevice() {
    stop_ = true;
    thread_.join();
  }

  const asio::ip::tcp::endpoint& endpoint() const { return listener_.endpoint(); }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  int acks() const { return acks_.load(); }

 private:
  void serve() {
    while (!stop_) {
      auto conn = listener_.accept(20ms);
      if (!conn) continue;
      const auto first = conn->read_frame(2s);
      if (!first) continue;
      if (first->find(R"("type":"hello")") != std::string::npos) {
        conn->send_frame(hello_body(hello_id_, endpoint().port()));
        continue;
      }
      if (opens_) {
        const auto sealed = conn->read_frame(2s);
        if (!sealed) continue;
        auto opened =
            vm::crypto::open_frame(*cipher(), kOwnId, vm::util::ByteBuffer(sealed->begin(), sealed->end()));
        if (!opened) continue;
        auto message = vm::protocol::decode_secure_msg(
            std::string(opened->plaintext().begin(), opened->plaintext().end()));
        if (!message) continue;
        std::lock_guard lock(mutex_);
        texts_.push_back(std::get<vm::protocol::ClipMeta>(message->message).text.value_or(""));
      }
      conn->send_frame(R"({"type":"ack"})");
      ++acks_;
    }
  }

  static std::shared_ptr<const vm::crypto::SessionCipher> cipher() {
    return *vm::crypto::session_cipher_from_key(std::vector<std::uint8_t>(32, kPairedKeyFill));
  }

  RawListener listener_;
  std::string hello_id_;
  bool opens_;
  std::atomic<bool> stop_{false};
  std::atomic<int> acks_{0};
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

// A device whose address changed no longer answers at the old one: the first sighting at the new one moves
// it, after one probe.
TEST(PairedAddress, ASightingElsewhereMovesADeviceThatNoLongerAnswers) {
  for (const Spoof how : {Spoof::Beacon, Spoof::Hello}) {
    SCOPED_TRACE(how == Spoof::Beacon ? "beacon" : "hello");
    PlayedDevice moved(kForgerAddress, kPairedPeerId, true);
    PairedEngine paired(closed_port());
    ASSERT_TRUE(paired.engine);

    spoof(paired, how, moved.endpoint());
    ASSERT_TRUE(eventually([&] { return paired.probe_ended() && paired.row().address == kForgerAddress; }));

    EXPECT_EQ(paired.row().port, moved.endpoint().port());
    const auto saved = paired.saved_peer();
    EXPECT_EQ(saved.lastIp, "127.0.0.2");
    EXPECT_EQ(saved.lastPort, moved.endpoint().port());
    EXPECT_TRUE(send_text(paired, "after the move"));
    EXPECT_EQ(moved.texts(), std::vector<std::string>{"after the move"});
  }
}

}  // namespace
