/*
 * Checks the diagnostics report in layers. The plain functions for hints, subnets, JSON and the
 * state survey run on hand-built values first; after that build_diagnostics runs as a coroutine on
 * a prepared engine. SurveyFixture carries those engine tests: they seed paired peers and device
 * rows through with_state, move the harness clock by hand and read the finished report from a
 * future. Probes get their answer either from the harness network's probe_answer or from
 * GatedProbes, which holds each one until the test releases it. With GatedProbes the order is
 * start, settle, then answer, because a gate exists only once its probe has begun.
 */
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui/diagnostics.hpp"
#include "osinfo/os_label.hpp"
#include "platform/ipv4_interfaces.hpp"
#include "runtime/notifier.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::LogCapture;
using velmoranth_test::paired_peer;
using vm::engine::DeviceState;
using vm::engine::DiagnosticHint;
using vm::engine::DiagnosticPeer;
using vm::engine::Diagnostics;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::HintLevel;
using vm::engine::InterfaceAddress;
using vm::runtime::Clock;
using Endpoint = asio::ip::tcp::endpoint;
using Hello = vm::protocol::Plain::Hello;

// make_address throws on text that is not an IP address, so a mistyped literal fails the test at
// once instead of yielding an empty endpoint.
Endpoint peer_endpoint(const char* ip, std::uint16_t port) {
  return Endpoint(asio::ip::make_address(ip), port);
}

// The id is the part the engine tests vary: a device probe succeeds when it equals the paired id,
// while the self test accepts whatever id comes back.
Hello hello_from(std::string id) {
  Hello hello;
  hello.v = 1;
  hello.id = std::move(id);
  hello.name = "Someone";
  hello.platform = "android";
  return hello;
}

// --- the hint rules -------------------------------------------------------------------------------------

DiagnosticPeer reachable(std::string name, std::uint64_t pending = 0) {
  // A round trip without a probeError is how build_diagnostics leaves a device that answered under
  // its own id. A pending count above zero then leads to rule 4a.
  DiagnosticPeer peer;
  peer.name = std::move(name);
  peer.rttMs = 12;
  peer.pending = pending;
  return peer;
}

// Address and seen together pick the rule for an unreachable device: no address gives 4b, an
// address outside the local subnets 4c, and otherwise seen gives 4d and not seen 4e.
DiagnosticPeer unreachable(std::string name, std::optional<std::string> address, bool seen) {
  DiagnosticPeer peer;
  peer.name = std::move(name);
  peer.address = std::move(address);
  peer.seen = seen;
  peer.probeError = "응답 시간 초과";
  return peer;
}

// Nothing wrong with this device: one interface 192.168.0.5/24, listening, both discovery sources on.
Diagnostics healthy(std::vector<DiagnosticPeer> peers) {
  Diagnostics diagnostics;
  diagnostics.port = 42901;
  diagnostics.listening = true;
  diagnostics.addresses = {{.ip = "192.168.0.5", .prefix = 24}};
  diagnostics.mdns = true;
  // One discovery source is enough to avoid the discovery warning. The beacon is off here, so a
  // case that clears mdns as well has both off and triggers rule 3.
  diagnostics.beacon = false;
  diagnostics.peers = std::move(peers);
  return diagnostics;
}

// Rule 1's hint, shared by the two cases that clear the address list. The hyphen in it is the
// non-breaking U+2011, so an ASCII one would not compare equal.
const DiagnosticHint kNoAddress{HintLevel::Error, "Wi\u2011Fi 나 유선 랜에 연결되어 있지 않습니다."};

// Rules 1 to 3 concern this device and can all fire together; after them each device adds at most
// one hint, in list order. The Ok hint appears only when nothing else was reported. Whole vectors
// are compared, so an extra hint or a swapped pair fails too.
TEST(DiagnosticHints, FollowTheRulesInOrderWithTheFirstMatchPerDevice) {
  struct Case {
    const char* name;
    Diagnostics diagnostics;
    std::vector<DiagnosticHint> hints;
  };
  // Breaks all three device-wide rules and adds a peer without an address, so four hints are due:
  // two errors, then two warnings.
  Diagnostics everything_wrong = healthy({unreachable("Phone", std::nullopt, false)});
  everything_wrong.addresses.clear();
  everything_wrong.listening = false;
  everything_wrong.mdns = false;
  Diagnostics no_discovery = healthy({});
  no_discovery.mdns = false;
  Diagnostics no_interface = healthy({unreachable("Tablet", "192.168.1.20", false)});
  no_interface.addresses.clear();
  Diagnostics not_listening = healthy({});
  // A port other than the usual 42901 shows that the text takes its number from the report and not
  // from a constant.
  not_listening.port = 51000;
  not_listening.listening = false;

  const Case cases[] = {
      {"nothing paired", healthy({}), {{HintLevel::Ok, "문제가 없습니다. 아직 연결한 기기가 없습니다."}}},
      {"every device reachable, nothing waiting",
       healthy({reachable("Laptop"), reachable("Phone")}),
       {{HintLevel::Ok, "모든 기기와 연결되어 있습니다."}}},
      {"rules 1, 2 and 3 together, before the devices",
       everything_wrong,
       {kNoAddress,
        {HintLevel::Error, "포트 42901 에서 연결을 받지 못하고 있습니다. 앱을 다시 켜 보세요."},
        {HintLevel::Warn, "자동 탐색이 꺼져 있습니다. IP 주소로 직접 연결해야 합니다."},
        {HintLevel::Warn,
         "Phone: 주소를 아직 모릅니다. 두 기기가 같은 Wi\u2011Fi 에 있고 앱이 켜져 있는지 확인하세요."}}},
      {"rule 3 alone leaves out the all-clear",
       no_discovery,
       {{HintLevel::Warn, "자동 탐색이 꺼져 있습니다. IP 주소로 직접 연결해야 합니다."}}},
      {"rule 2 with the bound port",
       not_listening,
       {{HintLevel::Error, "포트 51000 에서 연결을 받지 못하고 있습니다. 앱을 다시 켜 보세요."}}},
      {"4a: reachable with entries waiting; a reachable device with none adds nothing",
       healthy({reachable("Laptop", 3), reachable("Quiet")}),
       {{HintLevel::Warn, "Laptop: 연결은 되지만 보내지 못한 항목이 3개 있습니다. 곧 다시 보냅니다."}}},
      {"4b comes before 4d for a device that is seen",
       healthy({unreachable("Phone", std::nullopt, true)}),
       {{HintLevel::Warn,
         "Phone: 주소를 아직 모릅니다. 두 기기가 같은 Wi\u2011Fi 에 있고 앱이 켜져 있는지 확인하세요."}}},
      {"4c comes before 4d for a device that is seen",
       healthy({unreachable("Tablet", "192.168.1.20", true)}),
       {{HintLevel::Warn,
         "Tablet: 다른 네트워크에 있습니다 (192.168.1.20). 같은 Wi\u2011Fi 에 연결하세요."}}},
      {"4d: seen on the local network",
       healthy({unreachable("Tablet", "192.168.0.20", true)}),
       {{HintLevel::Error,
         "Tablet: 기기는 보이지만 연결이 안 됩니다. 공유기의 \u2018AP 격리\u2019(게스트 Wi\u2011Fi)나 "
         "방화벽이 막고 "
         "있을 수 있습니다."}}},
      {"4e: not seen on the local network",
       healthy({unreachable("Tablet", "192.168.0.20", false)}),
       {{HintLevel::Warn, "Tablet: 보이지 않습니다. 앱이 켜져 있는지, 같은 Wi\u2011Fi 인지 확인하세요."}}},
      {"no interface: no device is on another network",
       no_interface,
       {kNoAddress,
        {HintLevel::Warn, "Tablet: 보이지 않습니다. 앱이 켜져 있는지, 같은 Wi\u2011Fi 인지 확인하세요."}}},
      {"an unreachable device that had an id mismatch, with entries waiting, still counts as unreachable",
       healthy({[] {
         // Rule 4a needs a reachable device, so the two waiting entries add no hint here. The
         // mismatch error gets no wording of its own either: the device is local and unseen, hence
         // 4e.
         DiagnosticPeer moved = unreachable("Moved", "192.168.0.20", false);
         moved.pending = 2;
         moved.probeError = std::string(vm::engine::other_device_answered_error);
         return moved;
       }()}),
       {{HintLevel::Warn, "Moved: 보이지 않습니다. 앱이 켜져 있는지, 같은 Wi\u2011Fi 인지 확인하세요."}}},
      {"one hint per device, in list order",
       healthy(
           {unreachable("B", std::nullopt, false), reachable("A", 1), unreachable("C", "10.1.2.3", false)}),
       {{HintLevel::Warn,
         "B: 주소를 아직 모릅니다. 두 기기가 같은 Wi\u2011Fi 에 있고 앱이 켜져 있는지 확인하세요."},
        {HintLevel::Warn, "A: 연결은 되지만 보내지 못한 항목이 1개 있습니다. 곧 다시 보냅니다."},
        {HintLevel::Warn, "C: 다른 네트워크에 있습니다 (10.1.2.3). 같은 Wi\u2011Fi 에 연결하세요."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hints = vm::engine::diagnostic_hints(c.diagnostics);
    EXPECT_EQ(hints, c.hints);
    for (const auto& hint : hints) {
      // The comparison above would still pass if an ASCII hyphen or straight quote had been typed
      // into both the product text and the expected text. These two searches catch that.
      EXPECT_EQ(hint.text.find("Wi-Fi"), std::string::npos) << hint.text;
      EXPECT_EQ(hint.text.find('\''), std::string::npos) << hint.text;
    }
  }
}

// The answer is true only for a plain, non-loopback IPv4 address when at least one interface is
// listed and none of them contains it. Anything that can't be judged gives false, so a device is
// not blamed on another network without grounds.
TEST(DiagnosticHints, TreatOnlyAnIpv4AddressOutsideEverySubnetAsAnotherNetwork) {
  struct Case {
    const char* name;
    std::string address;
    std::vector<InterfaceAddress> addresses;
    bool outside;
  };
  // The prefix says how many leading bits must agree. With /1 only the first bit counts: 100
  // (01100100) and 10 (00001010) both start with 0, while 200 (11001000) starts with 1. Prefixes 0
  // and 33 lie outside the usable range 1 to 32, so such an entry contains nothing and the address
  // counts as outside. 192.168.100.2000 has 16 characters, one more than the longest dotted IPv4
  // form.
  const Case cases[] = {
      {"prefix 24, other third octet", "192.168.1.20", {{"192.168.0.5", 24}}, true},
      {"prefix 16 contains it", "192.168.1.20", {{"192.168.0.5", 16}}, false},
      {"the second interface contains it", "10.0.0.9", {{"192.168.0.5", 24}, {"10.0.0.1", 8}}, false},
      {"prefix 32, the same address", "192.168.0.5", {{"192.168.0.5", 32}}, false},
      {"prefix 32, another address", "192.168.0.6", {{"192.168.0.5", 32}}, true},
      {"prefix 1, same first bit", "100.1.1.1", {{"10.0.0.1", 1}}, false},
      {"prefix 1, other first bit", "200.1.1.1", {{"10.0.0.1", 1}}, true},
      {"prefix 0 contains nothing", "192.168.0.20", {{"192.168.0.5", 0}}, true},
      {"prefix 33 contains nothing", "192.168.0.20", {{"192.168.0.5", 33}}, true},
      {"an entry that is no IPv4 address contains nothing", "192.168.0.20", {{"fe80::1", 24}}, true},
      {"IPv6", "2001:db8::20", {{"192.168.0.5", 24}}, false},
      {"IPv4-mapped IPv6", "::ffff:10.9.9.9", {{"192.168.0.5", 24}}, false},
      {"loopback", "127.0.0.2", {{"192.168.0.5", 24}}, false},
      {"no local interface", "192.168.1.20", {}, false},
      {"more than 15 characters", "192.168.100.2000", {{"192.168.0.5", 24}}, false},
      {"not an address", "laptop.local", {{"192.168.0.5", 24}}, false},
      {"trailing space", "192.168.1.20 ", {{"192.168.0.5", 24}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vm::engine::outside_local_subnets(c.address, c.addresses), c.outside);
  }
}

// --- the JSON form --------------------------------------------------------------------------------------

TEST(DiagnosticsJson, WritesEveryKeyInOrderWithNullForAbsentValues) {
  // The output is compared as one exact string, so key order and the absence of whitespace are
  // part of the contract, not just the values. os stays unset here to cover its null form.
  Diagnostics diagnostics;
  diagnostics.version = "0.1.0";
  diagnostics.platform = "windows";
  diagnostics.deviceName = "내 \"PC\" \\ 1\n\t\x01";
  diagnostics.port = 42901;
  diagnostics.listening = true;
  diagnostics.addresses = {{"192.168.0.5", 24}, {"10.0.0.2", 8}};
  diagnostics.mdns = true;
  diagnostics.beacon = false;
  diagnostics.seenNearby = 3;
  DiagnosticPeer full;
  full.id = "p-1";
  full.name = "노트북";
  full.platform = "macos";
  full.address = "192.168.0.20";
  full.seen = true;
  full.lastSeenSecs = 4;
  full.rttMs = 17;
  full.lastError = "연결 시간 초과";
  full.pending = 2;
  full.caps = {"resume", "history"};
  // Sets only the identity and a probeError, so the other optional fields must appear as null.
  // Together with the peer above, each nullable peer field is seen both with and without a value.
  DiagnosticPeer bare;
  bare.id = "p-2";
  bare.name = "Phone";
  bare.platform = "android";
  bare.probeError = "주소 모름";
  diagnostics.peers = {full, bare};
  diagnostics.hints = {{HintLevel::Error, "a"}, {HintLevel::Warn, "b"}, {HintLevel::Ok, "c"}};

  // The raw strings are joined into one literal, and a backslash inside them is a real character:
  // \n there means the two characters the JSON must contain.
  EXPECT_EQ(
      vm::engine::serialize_diagnostics(diagnostics),
      R"({"version":"0.1.0","platform":"windows","os":null,"deviceName":"내 \"PC\" \\ 1\n\t\u0001",)"
      R"("port":42901,"listening":true,"addresses":[{"ip":"192.168.0.5","prefix":24},)"
      R"({"ip":"10.0.0.2","prefix":8}],"mdns":true,"beacon":false,"seenNearby":3,"peers":[)"
      R"({"id":"p-1","name":"노트북","platform":"macos","address":"192.168.0.20","seen":true,)"
      R"("lastSeenSecs":4,"rttMs":17,"probeError":null,"lastError":"연결 시간 초과","pending":2,)"
      R"("caps":["resume","history"]},)"
      R"({"id":"p-2","name":"Phone","platform":"android","address":null,"seen":false,)"
      R"("lastSeenSecs":null,"rttMs":null,"probeError":"주소 모름","lastError":null,"pending":0,"caps":[]}],)"
      R"("hints":[{"level":"error","text":"a"},{"level":"warn","text":"b"},{"level":"ok","text":"c"}]})");

  // Defaults show the difference between empty and absent: strings become "", lists [] and counts
  // 0, and only optional values may turn into null.
  Diagnostics empty;
  empty.os = "Debian GNU/Linux 12";
  EXPECT_EQ(
      vm::engine::serialize_diagnostics(empty),
      R"({"version":"","platform":"","os":"Debian GNU/Linux 12","deviceName":"","port":0,)"
      R"("listening":false,"addresses":[],"mdns":false,"beacon":false,"seenNearby":0,"peers":[],"hints":[]})");
}

// --- what the survey copies from the engine state --------------------------------------------------------

TEST(DeviceSurvey, ChoosesEachDevicesAddressAndPortApart) {
  const Clock::Instant now = Clock::Instant(std::chrono::hours(1000));
  struct Case {
    const char* name;
    std::optional<std::string> lastIp;
    std::uint16_t lastPort;
    std::optional<asio::ip::address> rowAddress;  // no row at all when both row fields are absent
    std::optional<std::uint16_t> rowPort;
    std::optional<std::string> address;
    std::optional<Endpoint> probe;
  };
  const auto ip = [](const char* text) { return asio::ip::make_address(text); };
  // A link-local address needs its scope id to be connected to, but the scope means something only
  // on this machine. The text shown therefore drops it while the probe endpoint must keep it.
  const auto link_local = [] {
    asio::ip::address_v6 v6 = asio::ip::make_address_v6("fe80::1");
    v6.scope_id(3);
    return asio::ip::address(v6);
  }();
  // A remembered address is parsed and written out again, so 2001:db8:0:0::7 is reported as
  // 2001:db8::7. A host name is not resolved: it gives neither an address nor a probe.
  const Case cases[] = {
      {"the row's address and port", "10.0.0.1", 5000, ip("192.168.0.20"), 42901, "192.168.0.20",
       peer_endpoint("192.168.0.20", 42901)},
      {"the row's address with the remembered port", "10.0.0.1", 6000, ip("192.168.0.20"), 0, "192.168.0.20",
       peer_endpoint("192.168.0.20", 6000)},
      {"the remembered address with the row's port", "10.0.0.1", 6000, std::nullopt, 42901, "10.0.0.1",
       peer_endpoint("10.0.0.1", 42901)},
      {"no row: what was remembered", "192.168.0.30", 42901, std::nullopt, std::nullopt, "192.168.0.30",
       peer_endpoint("192.168.0.30", 42901)},
      {"a remembered IPv6 address", "2001:db8:0:0::7", 42901, std::nullopt, std::nullopt, "2001:db8::7",
       peer_endpoint("2001:db8::7", 42901)},
      {"a remembered host name", "laptop.local", 42901, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"remembered junk", "192.168.0.300", 42901, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nothing remembered, never seen", std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"port 0 keeps the address but gives no probe", std::nullopt, 0, ip("192.168.0.20"), 0, "192.168.0.20",
       std::nullopt},
      {"a zone is no part of the address shown, but the probe keeps it", std::nullopt, 0, link_local, 42901,
       "fe80::1", Endpoint(link_local, 42901)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state;
    vm::store::PairedPeer peer = paired_peer("p-1", "Laptop");
    peer.lastIp = c.lastIp;
    peer.lastPort = c.lastPort;
    state.config.peers = {peer};
    // A row with a port but no address is a valid state of its own: the address falls back to
    // lastIp while the row's port is still used.
    if (c.rowAddress || c.rowPort) {
      DeviceState row;
      row.id = "p-1";
      row.address = c.rowAddress;
      row.port = c.rowPort.value_or(0);
      state.devices.emplace("p-1", row);
    }
    const auto survey = vm::engine::survey_devices(state, now);
    ASSERT_EQ(survey.peers.size(), 1u);
    // Two different results: peer.address is the text for the report, while the outer address is
    // the endpoint to probe and is absent when the port is 0.
    EXPECT_EQ(survey.peers[0].peer.address, c.address);
    EXPECT_EQ(survey.peers[0].address, c.probe);
  }
}

// Name and platform come from the paired record, so "Laptop" and its "macos" win over the row's
// "Announced name" and "windows". Sighting, last error and caps come from the row, and pending is
// the length of the outbox queue.
TEST(DeviceSurvey, CopiesThePairedRecordTheRowAndTheQueueInListOrder) {
  const Clock::Instant now = Clock::Instant(std::chrono::hours(1000));
  EngineState state;
  vm::store::PairedPeer tablet = paired_peer("p-tablet", "Tablet");
  tablet.platform = "ios";
  state.config.peers = {paired_peer("p-laptop", "Laptop"), tablet};
  DeviceState row;
  row.id = "p-laptop";
  row.name = "Announced name";
  row.platform = "windows";
  // The current time is passed in and not read, so two seconds earlier gives exactly lastSeenSecs
  // 2.
  row.lastSeen = now - 2s;
  row.lastError = "연결 시간 초과";
  row.caps = {"resume", "history"};
  state.devices.emplace(row.id, row);
  state.outbox["p-laptop"] = {{.entryId = "e1", .ts = 1}, {.entryId = "e2", .ts = 2}};
  // An empty queue must count as pending 0.
  state.outbox["p-tablet"] = {};

  const auto survey = vm::engine::survey_devices(state, now);
  ASSERT_EQ(survey.peers.size(), 2u);
  // The expected peer starts from defaults and is compared whole, so a field filled by mistake
  // also fails. rttMs and probeError stay absent, since the survey only copies state and the
  // probes come later.
  DiagnosticPeer laptop;
  laptop.id = "p-laptop";
  laptop.name = "Laptop";
  laptop.platform = "macos";
  laptop.seen = true;
  laptop.lastSeenSecs = 2;
  laptop.lastError = "연결 시간 초과";
  laptop.pending = 2;
  laptop.caps = {"resume", "history"};
  EXPECT_EQ(survey.peers[0].peer, laptop);
  DiagnosticPeer unseen;
  unseen.id = "p-tablet";
  unseen.name = "Tablet";
  unseen.platform = "ios";
  EXPECT_EQ(survey.peers[1].peer, unseen);
}

// --- the whole survey on a prepared engine ---------------------------------------------------------------

// Probes that wait until the test answers them, so that a test sees every probe under way and decides the
// order in which they end. Each call is recorded when it starts.
class GatedProbes final : public vm::engine::PeerNetwork {
 public:
  // Ends at once, so no real connection is served on the listener. The self test still gets its
  // answer, because it too goes through probe_peer.
  asio::awaitable<void> accept_loop(Engine, asio::ip::tcp::acceptor) override { co_return; }

  asio::awaitable<vm::util::Result<Hello>> probe_peer(Engine, Endpoint address) override {
    // Owned by both this coroutine and the map, so the notifier stays alive while it is waited on,
    // even if a second probe of the same address replaces the map entry.
    auto gate = std::make_shared<vm::runtime::Notifier>();
    {
      // Start record and gate are stored under one lock, so an endpoint that shows up in started()
      // already has a gate to answer. The lock ends before the wait below; held across it, it
      // would block answer(), which needs the same mutex to release the probe.
      std::lock_guard lock(mutex_);
      started_.push_back(address);
      gates_[address] = gate;
    }
    co_await gate->wait();
    std::lock_guard lock(mutex_);
    // at() finds its entry because answer() stores the result before it fires the gate.
    co_return answers_.at(address);
  }
  // The remaining network operations report success without sending anything.
  asio::awaitable<vm::util::Status> send_entry_to_peer(Engine, vm::engine::PeerTarget,
                                                       vm::store::HistoryEntry, bool) override {
    co_return vm::util::Status();
  }
  asio::awaitable<vm::util::Status> secure_request(Engine, vm::engine::PeerTarget,
                                                   vm::protocol::SecureMsg) override {
    co_return vm::util::Status();
  }

  // Lets the probe of `address` end with `answer`.
  void answer(const Endpoint& address, vm::util::Result<Hello> answer) {
    // The probe must already have started: without a gate for this address, at() throws. The gate
    // is copied out and fired after the lock is released, since the woken probe takes the same
    // mutex.
    std::shared_ptr<vm::runtime::Notifier> gate;
    {
      std::lock_guard lock(mutex_);
      answers_.insert_or_assign(address, std::move(answer));
      gate = gates_.at(address);
    }
    gate->fire();
  }
  // Returns a copy in order of start, so a test may sort it without disturbing the record.
  std::vector<Endpoint> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Endpoint> started_;
  std::map<Endpoint, std::shared_ptr<vm::runtime::Notifier>> gates_;
  std::map<Endpoint, vm::util::Result<Hello>> answers_;
};

// Couples a harness with an engine prepared on it. Without a network argument the harness's own
// one stays in use, which answers through probe_answer; passing GatedProbes replaces it.
class SurveyFixture {
 public:
  explicit SurveyFixture(std::shared_ptr<vm::engine::PeerNetwork> network = nullptr) {
    auto config = harness.config();
    // Switches the beacon on for all fixture tests, so the report's beacon flag is known and rule
    // 3 stays silent.
    config.beaconEnabled = true;
    if (network) config.network = std::move(network);
    auto prepared = harness.prepare(std::move(config));
    // A constructor can't use the ASSERT macros, so a failed preparation is thrown; GoogleTest
    // then reports it as a failure of the test that built the fixture.
    if (!prepared) throw std::runtime_error(prepared.error().full());
    engine.emplace(*prepared);
  }

  // The port is read from the engine because it is known only after preparation. This is the
  // endpoint the self test is expected to probe.
  Endpoint own_listener() const { return Endpoint(asio::ip::address_v4::loopback(), (*engine)->port); }

  // The order of the calls becomes the order of peers in the report, which the tests index by
  // position.
  void pair(vm::store::PairedPeer peer) {
    engine->with_state([&](EngineState& state) { state.config.peers.push_back(std::move(peer)); });
  }
  void put(DeviceState row) {
    // A second call with the same id replaces the row, which lets a test change a sighting between
    // two runs.
    engine->with_state([&](EngineState& state) { state.devices.insert_or_assign(row.id, std::move(row)); });
  }
  // A row seen at `seen_at` (never, when absent), reachable at `address` when given.
  DeviceState row(const std::string& id, std::optional<Clock::Instant> seen_at,
                  std::optional<Endpoint> address = std::nullopt) const {
    DeviceState device;
    device.id = id;
    device.name = id;
    device.platform = "android";
    device.lastSeen = seen_at;
    if (address) {
      device.address = address->address();
      device.port = address->port();
    }
    return device;
  }

  // Starts a survey; its result once it is complete.
  std::shared_future<Diagnostics> start() {
    // Shared with the spawned coroutine because start() returns while the survey may still be
    // suspended. The shared_future lets the caller poll it, copy it and read it more than once.
    auto promise = std::make_shared<std::promise<Diagnostics>>();
    std::shared_future<Diagnostics> result = promise->get_future().share();
    harness.runtime.spawn([engine = *engine, promise]() -> asio::awaitable<void> {
      promise->set_value(co_await vm::engine::build_diagnostics(engine));
    });
    return result;
  }
  // For surveys that finish without help from the test. The zero wait only polls, so a survey
  // stuck on a probe raises an error here and does not hang in get(). With GatedProbes use
  // start(), since the self test alone would already leave it waiting.
  Diagnostics run() {
    auto result = start();
    if (!harness.runtime.settle() || result.wait_for(0s) != std::future_status::ready) {
      throw std::runtime_error("the survey did not end");
    }
    return result.get();
  }

  // Declared before the engine, so it is there when the engine is prepared and is destroyed after
  // it.
  EngineHarness harness;
  std::optional<Engine> engine;
};

bool done(const std::shared_future<Diagnostics>& result) {
  return result.wait_for(0s) == std::future_status::ready;
}

TEST(BuildDiagnostics, ReportsThisDeviceAndTheSwitchesOfItsStartRecord) {
  SurveyFixture f;
  f.harness.network->probe_answer = [](const Endpoint&) { return hello_from("someone-else"); };
  // Renamed after preparation, so the report must read the name from the current state and not
  // from what the engine was prepared with.
  f.engine->with_state([](EngineState& state) { state.config.settings.deviceName = "작업용 PC"; });

  const Diagnostics diagnostics = f.run();
  EXPECT_EQ(diagnostics.version, "0.1.0");
  EXPECT_EQ(diagnostics.platform, "windows");
  EXPECT_EQ(diagnostics.os, vm::osinfo::os_label());
  EXPECT_EQ(diagnostics.deviceName, "작업용 PC");
  EXPECT_EQ(diagnostics.port, (*f.engine)->port);
  EXPECT_TRUE(diagnostics.beacon);
  EXPECT_FALSE(diagnostics.mdns);
  std::vector<InterfaceAddress> expected;
  // The interfaces are those of the machine running the test, so the expected list is computed
  // from the same source and can't be a literal.
  for (const auto& interface : vm::platform::local_ipv4_interfaces()) {
    expected.push_back({asio::ip::address_v4(interface.address).to_string(), interface.prefix});
  }
  EXPECT_EQ(diagnostics.addresses, expected);
  // The own listener answered, with whatever id: listening.
  EXPECT_EQ(f.harness.network->probes(), std::vector<Endpoint>{f.own_listener()});
  EXPECT_TRUE(diagnostics.listening);
  EXPECT_EQ(diagnostics.peers, std::vector<DiagnosticPeer>{});
  // The exact hint depends on that machine: with an interface it is the all-clear for nothing
  // paired, without one it is the error about the missing network.
  EXPECT_FALSE(diagnostics.hints.empty());
}

TEST(BuildDiagnostics, ASilentListenerIsReportedWithItsPort) {
  SurveyFixture f;
  LogCapture log;
  f.harness.network->probe_answer = [](const Endpoint&) {
    return vm::util::Error::transport(vm::util::ErrorKind::TimedOut, "응답 시간 초과");
  };
  const Diagnostics diagnostics = f.run();
  EXPECT_FALSE(diagnostics.listening);
  const DiagnosticHint silent{
      HintLevel::Error,
      "포트 " + std::to_string(diagnostics.port) + " 에서 연결을 받지 못하고 있습니다. 앱을 다시 켜 보세요."};
  // Searches for the hint instead of comparing the list, because a machine without a network
  // interface gets rule 1's error as well.
  EXPECT_NE(std::find(diagnostics.hints.begin(), diagnostics.hints.end(), silent), diagnostics.hints.end());
  EXPECT_EQ(log.messages("velmoranth_core::engine"),
            std::vector<std::string>{"diagnostics: listening=false peers=0 reachable=0"});
}

// A device counts as seen while its age in whole seconds is below 15. seenNearby counts unpaired
// devices too, but not a row without a sighting.
TEST(BuildDiagnostics, SeesDevicesByWholeSecondsOnTheEngineClock) {
  SurveyFixture f;
  const Clock::Instant start = f.harness.clock.now();
  f.pair(paired_peer("p-recent", "Recent"));
  f.pair(paired_peer("p-ahead", "Ahead"));
  f.pair(paired_peer("p-never", "Never"));
  f.put(f.row("p-recent", start));
  f.put(f.row("p-ahead", start + 3s));
  f.put(f.row("stranger", start));
  f.put(f.row("quiet-stranger", std::nullopt));

  // 14999 ms truncates to 14 s, still seen. "p-ahead" was sighted 3 s later, so its age is 11999
  // ms, or 11 s. The nearby count of 3 is these two and "stranger".
  ASSERT_TRUE(f.harness.clock.advance(14999ms));
  Diagnostics at_14_999 = f.run();
  EXPECT_EQ(at_14_999.seenNearby, 3u);
  ASSERT_EQ(at_14_999.peers.size(), 3u);
  EXPECT_TRUE(at_14_999.peers[0].seen);
  EXPECT_EQ(at_14_999.peers[0].lastSeenSecs, 14u);
  EXPECT_TRUE(at_14_999.peers[1].seen);
  EXPECT_EQ(at_14_999.peers[1].lastSeenSecs, 11u);
  EXPECT_FALSE(at_14_999.peers[2].seen);
  EXPECT_EQ(at_14_999.peers[2].lastSeenSecs, std::nullopt);

  // One more millisecond makes 15 s, which is no longer seen. "p-recent" and "stranger" drop out
  // together, leaving only "p-ahead" at 12 s.
  ASSERT_TRUE(f.harness.clock.advance(1ms));
  Diagnostics at_15 = f.run();
  EXPECT_EQ(at_15.seenNearby, 1u);
  EXPECT_FALSE(at_15.peers[0].seen);
  EXPECT_EQ(at_15.peers[0].lastSeenSecs, 15u);
  EXPECT_TRUE(at_15.peers[1].seen);
  EXPECT_EQ(at_15.peers[1].lastSeenSecs, 12u);

  // A sighting later than now: seen, and no time has passed since.
  f.put(f.row("p-recent", f.harness.clock.now() + 500ms));
  Diagnostics ahead = f.run();
  EXPECT_TRUE(ahead.peers[0].seen);
  EXPECT_EQ(ahead.peers[0].lastSeenSecs, 0u);
  // "p-recent" is back beside "p-ahead", while "stranger" is still 15 s old.
  EXPECT_EQ(ahead.seenNearby, 2u);
}

TEST(BuildDiagnostics, ProbesEveryDeviceAtOnceAfterTheSelfTestAndKeepsTheListOrder) {
  auto network = std::make_shared<GatedProbes>();
  SurveyFixture f(network);
  LogCapture log;
  const Endpoint alpha = peer_endpoint("10.0.0.1", 5001);
  const Endpoint beta = peer_endpoint("10.0.0.2", 5002);
  const Endpoint gamma = peer_endpoint("10.0.0.3", 5003);
  // The last two can't be probed: "p-nowhere" gets no row at all, and "p-portless" gets an address
  // with port 0. Both must still appear in the report.
  for (const char* id : {"p-alpha", "p-beta", "p-gamma", "p-nowhere", "p-portless"})
    f.pair(paired_peer(id, id));
  // None of these rows has a sighting, so the test also shows that a device need not be seen to be
  // probed.
  f.put(f.row("p-alpha", std::nullopt, alpha));
  f.put(f.row("p-beta", std::nullopt, beta));
  f.put(f.row("p-gamma", std::nullopt, gamma));
  f.put(f.row("p-portless", std::nullopt, peer_endpoint("10.0.0.4", 0)));

  auto result = f.start();
  ASSERT_TRUE(f.harness.runtime.settle());
  // The self test comes first, and alone.
  EXPECT_EQ(network->started(), std::vector<Endpoint>{f.own_listener()});
  // The device probes start only after the self test has ended, so without this answer the list
  // would stay at one entry.
  network->answer(f.own_listener(), hello_from("whoever"));
  ASSERT_TRUE(f.harness.runtime.settle());
  // Then every device with a probe address is under way before any answers.
  auto started = network->started();
  ASSERT_EQ(started.size(), 4u);
  // The devices may start in whatever order, so only they are sorted; the first place must still
  // belong to the self test.
  std::sort(started.begin() + 1, started.end());
  EXPECT_EQ(started, (std::vector<Endpoint>{f.own_listener(), alpha, beta, gamma}));
  EXPECT_FALSE(done(result));

  // They end in the opposite order; each round trip is counted from its own start on the engine clock.
  ASSERT_TRUE(f.harness.clock.advance(250ms));
  // The reported probeError is the outer context alone; the inner "Connection refused" does not
  // show up in it.
  network->answer(gamma,
                  vm::util::Error(vm::util::ErrorKind::Other, "Connection refused").context("연결 실패"));
  ASSERT_TRUE(f.harness.clock.advance(100ms));
  network->answer(beta, hello_from("someone-else"));
  // Brings alpha's round trip to 250 + 100 + 0.9 = 350.9 ms, which must be cut to 350 and not
  // rounded up to 351.
  ASSERT_TRUE(f.harness.clock.advance(std::chrono::microseconds(900)));
  network->answer(alpha, hello_from("p-alpha"));
  ASSERT_TRUE(f.harness.runtime.settle());
  ASSERT_TRUE(done(result));

  const Diagnostics diagnostics = result.get();
  EXPECT_TRUE(diagnostics.listening);
  ASSERT_EQ(diagnostics.peers.size(), 5u);
  std::vector<std::string> ids;
  for (const auto& peer : diagnostics.peers) ids.push_back(peer.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"p-alpha", "p-beta", "p-gamma", "p-nowhere", "p-portless"}));
  EXPECT_EQ(diagnostics.peers[0].rttMs, 350u);
  EXPECT_EQ(diagnostics.peers[0].probeError, std::nullopt);
  // Beta did answer, but under another id. That counts as unreachable, so no round trip is
  // reported and the error says a different device replied.
  EXPECT_EQ(diagnostics.peers[1].rttMs, std::nullopt);
  EXPECT_EQ(diagnostics.peers[1].probeError, "다른 기기가 응답했습니다 (주소가 바뀜)");
  EXPECT_EQ(diagnostics.peers[2].rttMs, std::nullopt);
  EXPECT_EQ(diagnostics.peers[2].probeError, "연결 실패");
  EXPECT_EQ(diagnostics.peers[3].address, std::nullopt);
  EXPECT_EQ(diagnostics.peers[3].probeError, "주소 모름");
  EXPECT_EQ(diagnostics.peers[4].address, "10.0.0.4");
  EXPECT_EQ(diagnostics.peers[4].probeError, "주소 모름");
  // The log counts all five listed peers but only alpha as reachable.
  EXPECT_EQ(log.messages("velmoranth_core::engine"),
            std::vector<std::string>{"diagnostics: listening=true peers=5 reachable=1"});
}

TEST(BuildDiagnostics, LeavesOutADeviceWhoseProbeTaskEndsAbnormally) {
  auto network = std::make_shared<GatedProbes>();
  SurveyFixture f(network);
  LogCapture log;
  const Endpoint alpha = peer_endpoint("10.0.0.1", 5001);
  f.pair(paired_peer("p-alpha", "Alpha"));
  f.pair(paired_peer("p-nowhere", "Nowhere"));
  f.put(f.row("p-alpha", std::nullopt, alpha));

  auto result = f.start();
  ASSERT_TRUE(f.harness.runtime.settle());
  network->answer(f.own_listener(), hello_from("whoever"));
  ASSERT_TRUE(f.harness.runtime.settle());
  // Self test and alpha. Alpha's probe being under way means its start time has been read, so the
  // failure armed next hits the reading after the answer.
  ASSERT_EQ(network->started().size(), 2u);
  // The task reads the clock once more to time the answer, and that reading throws.
  f.harness.faults.fail_readings(1);
  network->answer(alpha, hello_from("p-alpha"));
  ASSERT_TRUE(f.harness.runtime.settle());
  ASSERT_TRUE(done(result));

  const Diagnostics diagnostics = result.get();
  // A device whose task throws is dropped from the report altogether, not listed with an error.
  // The other device, the hints and the log count (peers=1) carry on without it.
  ASSERT_EQ(diagnostics.peers.size(), 1u);
  EXPECT_EQ(diagnostics.peers[0].id, "p-nowhere");
  for (const auto& hint : diagnostics.hints)
    EXPECT_EQ(hint.text.find("Alpha"), std::string::npos) << hint.text;
  EXPECT_EQ(log.messages("velmoranth_core::engine"),
            std::vector<std::string>{"diagnostics: listening=true peers=1 reachable=0"});
}

}  // namespace
