/*
 * Starts engines on scratch folders with fake discovery, clock, credential store and network, then
 * checks what a start leaves on disk, in memory and in the logs. Some tests stop at
 * harness.prepare, which is enough for configuration, device rows and the sweep of partial files;
 * those that need the port, the discovery sources or the watcher use harness.start. Files and
 * faults are set up before that call, because the start reads them while it runs. Where background
 * work is involved, a test settles the runtime or advances the clock before it looks at the
 * result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/devices/discovery_pump.hpp"
#include "engine/engine_start.hpp"
#include "engine/identity.hpp"
#include "engine/devices/peer_ops.hpp"
#include "platform/uuid.hpp"
#include "store/config.hpp"
#include "store/keystore.hpp"
#include "support/child_process.hpp"
#include "support/engine_harness.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_folder.hpp"
#include "support/small_disk.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::engine::DeviceState;
using vm::engine::DiscoveredPeer;
using vm::engine::EchoState;
using vm::engine::Engine;
using vm::engine::EngineState;
using vm::engine::local_identity;
using vm::engine::resolve_download_dir;

// Log target the captures filter on, so lines from other parts of the program do not disturb the
// exact comparisons.
constexpr std::string_view kEngineTarget = "velmoranth_core::engine";
constexpr const char* kPhoneId = "5d1f0c3e-8a2b-4c6d-9e0f-112233445566";
constexpr const char* kTabletId = "6e2a1d4f-9b3c-4d7e-8f1a-223344556677";

// Reads in binary mode so that two reads compare byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of its statement, before the time is set; a write flushed
// later would put the current time back. Parent folders are created because the tests call this
// before any engine has made them.
void touch(const std::filesystem::path& path, std::chrono::system_clock::time_point modified) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "partial";
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(modified));
}

TEST(EngineStart, FirstStartCreatesTheFoldersAndWritesAFreshConfiguration) {
  EngineHarness harness;
  auto started = harness.start();
  ASSERT_TRUE(started) << started.error().full();
  const Engine& engine = *started;

  EXPECT_TRUE(std::filesystem::is_directory(harness.data_dir()));
  EXPECT_TRUE(std::filesystem::is_directory(harness.data_dir() / "media"));
  EXPECT_EQ(engine->mediaDir, harness.data_dir() / "media");
  EXPECT_EQ(engine->downloadDir, harness.folder.path() / "downloads");
  EXPECT_FALSE(std::filesystem::exists(harness.data_dir() / "history.json"));
  EXPECT_FALSE(std::filesystem::exists(harness.data_dir() / "outbox.json"));

  auto stored = vm::store::parse_config(read_text(harness.data_dir() / "config.json"));
  ASSERT_TRUE(stored) << stored.error().full();
  // A UUID in text form has 36 characters, and the one at index 14 is the version digit, 4 for a
  // random one.
  EXPECT_EQ(stored->deviceId.size(), 36u);
  EXPECT_EQ(stored->deviceId[14], '4');
  EXPECT_EQ(stored->settings.deviceName, "Desktop");

  // The id in memory must equal the one on disk, or the device would come back under another
  // identity at the next start.
  engine.with_state([&](const EngineState& state) {
    EXPECT_EQ(state.config.deviceId, stored->deviceId);
    EXPECT_TRUE(state.devices.empty());
    EXPECT_TRUE(state.history.empty());
    EXPECT_TRUE(state.incoming.empty());
    EXPECT_FALSE(state.outgoing);
    EXPECT_TRUE(state.transfers.empty());
    EXPECT_TRUE(state.seenIds.empty());
    EXPECT_TRUE(state.onlineIds.empty());
    EXPECT_TRUE(state.recentFiles.empty());
    EXPECT_TRUE(state.outbox.empty());
    EXPECT_TRUE(state.busy.empty());
    EXPECT_FALSE(state.paused);
    EXPECT_FALSE(state.pausedUntil);
  });
  engine.with_echo([](const EchoState& echo) {
    EXPECT_FALSE(echo.ownWriteSeq);
    EXPECT_FALSE(echo.lastHash);
    EXPECT_EQ(echo.lastChangeMs, 0);
    EXPECT_TRUE(echo.recent.empty());
  });
  EXPECT_EQ(engine->historyRev.load(), 1u);
  EXPECT_EQ(engine->pairAttempt.load(), 1u);
  EXPECT_FALSE(engine->mdnsDaemon.with([](const auto& slot) { return slot != nullptr; }));

  // The bound port is the one the identity carries and the one that answers.
  EXPECT_NE(engine->port, 0);
  const auto identity = engine->identity.current();
  EXPECT_EQ(identity, local_identity(engine));
  EXPECT_EQ(identity.id, stored->deviceId);
  EXPECT_EQ(identity.platform, "windows");
  EXPECT_EQ(identity.port, engine->port);
  ASSERT_TRUE(harness.network->listener_endpoint());
  EXPECT_EQ(harness.network->listener_endpoint()->port(), engine->port);
  asio::io_context io;
  asio::ip::tcp::socket client(io);
  // With an error code the failed connection becomes a test failure with a message instead of an
  // exception. The connection needs no accept call to succeed, since the system completes it for a
  // listening socket.
  std::error_code refused;
  client.connect({asio::ip::address_v4::loopback(), engine->port}, refused);
  EXPECT_FALSE(refused) << refused.message();

  // With the harness defaults neither a discovery source nor the clipboard watcher is started, so
  // accepting is the one step logged.
  EXPECT_EQ(harness.log->entries(), std::vector<std::string>{"accept"});
}

// A host name is any bytes the kernel took. The default device name made from one must read back at the next
// start: a configuration that does not parse would be moved aside, and with it the device id and every
// pairing.
TEST(EngineStart, KeepsTheConfigurationWhenTheDefaultDeviceNameIsNotUtf8) {
  EngineHarness harness;
  auto start_record = harness.config();
  // The byte 0xE9 opens a three-byte UTF-8 sequence, but "-" cannot continue it, so that single
  // byte becomes one U+FFFD and "-pc" survives. The hex escape also ends at "-", which is not a
  // hex digit.
  start_record.defaultDeviceName = "caf\xe9-pc";
  std::string device_id;
  {
    auto first = harness.prepare(start_record);
    ASSERT_TRUE(first) << first.error().full();
    device_id = first->with_state([](const EngineState& state) { return state.config.deviceId; });
  }
  // The first handle went with the scope above and this ends what the harness still runs, so the
  // next prepare is a restart on the same folder and not a second engine beside the first.
  harness.end_prepared();

  auto next = harness.prepare(start_record);
  ASSERT_TRUE(next) << next.error().full();
  next->with_state([&](const EngineState& state) {
    EXPECT_EQ(state.config.deviceId, device_id);
    EXPECT_EQ(state.config.settings.deviceName, "caf\uFFFD-pc");
  });
  EXPECT_FALSE(std::filesystem::exists(harness.data_dir() / "config.json.bad"));
}

TEST(EngineStart, FailsWhenTheDataFolderOrTheConfigurationCannotBeWritten) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*block)(const std::filesystem::path& data_dir);
  };
  const Case cases[] = {
      {"a file where the data folder goes",
       [](const std::filesystem::path& data_dir) { std::ofstream(data_dir) << "in the way"; }},
      {"a folder where the configuration's temporary file goes",
       [](const std::filesystem::path& data_dir) {
         std::filesystem::create_directories(data_dir / "config.json.tmp");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    // The obstacle must be there before the start. The first case also relies on the data folder
    // not existing yet, since a file cannot be opened where a folder stands.
    c.block(harness.data_dir());
    auto started = harness.start();
    EXPECT_FALSE(started);
    // An empty log shows that the failure came before any source was started or a connection
    // accepted.
    EXPECT_TRUE(harness.log->entries().empty());
  }
}

TEST(EngineStart, FallsBackToASystemChosenPortWhenTheConfiguredOneIsTaken) {
  velmoranth_test::LogCapture logs;
  EngineHarness harness;
  asio::io_context io;
  // Port 0 lets the system pick a free port, and the acceptor stays open to the end of the test so
  // that the engine cannot bind the same one.
  asio::ip::tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t taken_port = taken.local_endpoint().port();

  auto config = harness.config();
  config.tcpPort = taken_port;
  auto started = harness.start(config);
  ASSERT_TRUE(started) << started.error().full();
  const Engine& engine = *started;

  EXPECT_NE(engine->port, taken_port);
  EXPECT_EQ(engine->identity.current().port, engine->port);
  ASSERT_TRUE(harness.network->listener_endpoint());
  EXPECT_EQ(harness.network->listener_endpoint()->port(), engine->port);
  const auto lines = logs.messages(kEngineTarget);
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "port " + std::to_string(taken_port) + " unavailable (";
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // line begins with the prefix.
  EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("), using ephemeral")) << lines[0];
  // The system's error text differs between machines, so only its presence between the brackets is
  // checked: the line must be longer than its two fixed parts together.
  EXPECT_GT(lines[0].size(), prefix.size() + std::string_view("), using ephemeral").size());
}

TEST(EngineStart, GivesEveryPairedPeerAnOfflineRowWithItsLastAddressWhenItParses) {
  struct Case {
    std::string id;
    std::optional<std::string> last_ip;
    std::optional<asio::ip::address> address;
  };
  // Only a string that is wholly an IP literal gives an address. A port suffix, a leading space, a
  // host name or an empty string leaves the address unset, but the peer still gets its row and
  // keeps its port.
  const std::vector<Case> cases = {
      {"v4", "192.168.0.5", asio::ip::make_address("192.168.0.5")},
      {"v6", "fe80::1", asio::ip::make_address("fe80::1")},
      {"with-port", "192.168.0.5:80", std::nullopt},
      {"empty", "", std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"host-name", "laptop.local", std::nullopt},
      {"padded", " 10.0.0.1", std::nullopt},
  };
  vm::store::Config stored;
  stored.deviceId = "self";
  for (const Case& c : cases) {
    auto peer = paired_peer(c.id);
    peer.lastIp = c.last_ip;
    peer.lastPort = 42901;
    stored.peers.push_back(peer);
  }
  // A later record with the same id replaces the earlier row.
  auto first = paired_peer("twice", "First");
  first.lastIp = "10.0.0.1";
  auto second = paired_peer("twice", "Second");
  second.platform = "android";
  second.lastIp = "10.0.0.2";
  second.lastPort = 5000;
  stored.peers.push_back(first);
  stored.peers.push_back(second);

  EngineHarness harness;
  harness.write_config(stored);
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  // The harness clock stands still unless a test advances it, so a reading taken after prepare
  // still equals the time stamped on the rows.
  const auto now = harness.clock.now();
  engine->with_state([&](const EngineState& state) {
    // Nine stored records give eight rows: seven from the table and one shared by the two records
    // named "twice".
    EXPECT_EQ(state.devices.size(), cases.size() + 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      ASSERT_TRUE(state.devices.contains(c.id));
      const DeviceState& row = state.devices.at(c.id);
      EXPECT_EQ(row.address, c.address);
      EXPECT_EQ(row.port, 42901);
      EXPECT_EQ(row.name, "Laptop");
      EXPECT_EQ(row.platform, "macos");
      EXPECT_FALSE(row.os);
      EXPECT_FALSE(row.lastSeen);
      EXPECT_FALSE(row.capsProbedAt);
      EXPECT_FALSE(row.lastError);
      EXPECT_FALSE(row.manual);
      EXPECT_TRUE(row.caps.empty());
      EXPECT_EQ(row.addedAt, now);
    }
    const DeviceState& twice = state.devices.at("twice");
    EXPECT_EQ(twice.name, "Second");
    EXPECT_EQ(twice.platform, "android");
    EXPECT_EQ(twice.address, asio::ip::make_address("10.0.0.2"));
    EXPECT_EQ(twice.port, 5000);
  });
}

TEST(EngineStart, MovesSessionKeysIntoTheCredentialStoreOnlyWhenThatIsOn) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    vm::store::Config stored;
    stored.deviceId = "self";
    stored.peers.push_back(paired_peer("peer-1"));
    const std::string key = stored.peers[0].key;

    EngineHarness harness;
    harness.write_config(stored);
    auto config = harness.config();
    config.credentialStoreEnabled = enabled;
    auto engine = harness.prepare(config);
    ASSERT_TRUE(engine) << engine.error().full();

    auto on_disk = vm::store::parse_config(read_text(harness.data_dir() / "config.json"));
    ASSERT_TRUE(on_disk);
    // On disk the key is blanked only when the credential store has taken it over; with the store
    // off, the file is the one place that keeps it across runs.
    EXPECT_EQ(on_disk->peers.at(0).key, enabled ? "" : key);
    // The entry's account name is the device id and the peer id joined by a slash, here
    // "self/peer-1".
    EXPECT_EQ(harness.credentials.secret(vm::store::keystore::service, "self/peer-1"),
              enabled ? std::optional<std::string>(key) : std::nullopt);
    // Memory keeps the key either way: the engine seals with it.
    engine->with_state([&](const EngineState& state) { EXPECT_EQ(state.config.peers.at(0).key, key); });
    // The store has its own mutex, separate from the state lock, and it is taken only after
    // with_state has returned so that the two are not nested here.
    std::lock_guard lock((*engine)->store.mutex);
    EXPECT_EQ((*engine)->store.key_namespace, enabled ? std::optional<std::string>("self") : std::nullopt);
  }
}

// The start's refusal, made on the store the start builds before the engine exists, is the run's one
// warning: the engine's saves that try the key again stay quiet.
TEST(EngineStart, ARefusingCredentialStoreIsWarnedOfOnceInARunThatStartsPaired) {
  vm::store::Config stored;
  stored.deviceId = "self";
  stored.peers.push_back(paired_peer("peer-1"));
  EngineHarness harness;
  harness.write_config(stored);
  // Set before prepare so that the attempt made during the start is already refused.
  harness.credentials.refuse_puts(true);
  velmoranth_test::LogCapture logs;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();

  // Attempts made by the start are counted out here, so the check below sees just those of the two
  // saves.
  const int puts_at_start = harness.credentials.puts();
  vm::engine::set_peer_auto_send(*engine, "peer-1", true);
  vm::engine::set_peer_auto_send(*engine, "peer-1", false);
  // Each change of the setting saves and tries the refused key once more. The attempts prove that
  // the single warning below comes from silence on repeats and not from giving up on the key.
  EXPECT_EQ(harness.credentials.puts(), puts_at_start + 2);
  EXPECT_EQ(logs.messages(vm::store::keystore::log_target).size(), 1u);
}

// A folder the user chose is taken as it is, without a subfolder. Next comes the system's download
// folder with the program's own subfolder, and last a folder inside the data folder.
TEST(EngineStart, ChoosesTheDownloadFolder) {
  const std::filesystem::path data = "/data";
  EXPECT_EQ(resolve_download_dir("/chosen", "/home/u/Downloads", data), "/chosen");
  EXPECT_EQ(resolve_download_dir(std::nullopt, "/home/u/Downloads", data), "/home/u/Downloads/Velmoranth");
  EXPECT_EQ(resolve_download_dir(std::nullopt, std::nullopt, data), "/data/downloads");
}

TEST(EngineStart, RemovesPartialFilesOlderThanADayFromTheMediaAndDownloadFolders) {
  EngineHarness harness;
  // File times are wall-clock times, so the ages are measured from the harness's wall clock and
  // not from its monotonic one.
  const std::chrono::system_clock::time_point now{std::chrono::milliseconds(harness.clock.wall_ms())};
  const auto media = harness.data_dir() / "media";
  const auto downloads = harness.folder.path() / "downloads";
  // The ages of 25 and 23 hours lie on either side of the one-day limit. A time in the future
  // counts as young, and old.png shows that age alone does not remove a file: it also needs the
  // partial-file ending.
  touch(media / "old.vmpart", now - 25h);
  touch(media / "young.vmpart", now - 23h);
  touch(media / "future.vmpart", now + 48h);
  touch(media / "old.png", now - 25h);
  // Partial files in the download folder carry a leading dot, so the sweep must not pass over
  // hidden names.
  touch(downloads / ".old.vmpart", now - 25h);
  touch(downloads / ".young.vmpart", now - 1h);

  ASSERT_TRUE(harness.prepare());
  EXPECT_FALSE(std::filesystem::exists(media / "old.vmpart"));
  EXPECT_TRUE(std::filesystem::exists(media / "young.vmpart"));
  EXPECT_TRUE(std::filesystem::exists(media / "future.vmpart"));
  EXPECT_TRUE(std::filesystem::exists(media / "old.png"));
  EXPECT_FALSE(std::filesystem::exists(downloads / ".old.vmpart"));
  EXPECT_TRUE(std::filesystem::exists(downloads / ".young.vmpart"));
}

TEST(EngineStart, StartsTheSourcesTheServerAndLastTheClipboardWatcherInOrder) {
  EngineHarness harness;
  auto config = harness.config();
  config.beaconEnabled = true;
  config.mdnsEnabled = true;
  config.clipboardWatchEnabled = true;
  config.beaconPort = 42900;
  auto started = harness.start(config);
  ASSERT_TRUE(started) << started.error().full();
  const Engine& engine = *started;

  // Waiting for the watcher first makes sure its entry is in the log before the order is compared.
  EXPECT_EQ(harness.watcher->wait_until_ran(), "clipboard-watch");
  EXPECT_EQ(harness.log->entries(),
            (std::vector<std::string>{"beacons", "mdns", "accept", "clipboard-watch"}));
  EXPECT_EQ(harness.discovery->beacon_port(), 42900);
  // Each beacon task follows the identity: a rename reaches both.
  const auto receivers = harness.discovery->identity_receivers();
  ASSERT_EQ(receivers.size(), 2u);
  auto renamed = engine->identity.current();
  renamed.name = "Renamed";
  // One send on the shared identity has to reach both receivers, so a beacon task that held a copy
  // from the start would fail here.
  engine->identity.send(renamed);
  for (const auto& receiver : receivers) EXPECT_EQ(receiver.current().name, "Renamed");

  // The lambda returns a copy of the slot, which keeps the responder alive and lets the checks run
  // after the slot's lock is released.
  auto responder = engine->mdnsDaemon.with([](const auto& slot) { return slot; });
  ASSERT_NE(responder, nullptr);
  // The cast relies on the harness's discovery having supplied the fake responder; with any other
  // type behind the pointer it would be undefined behaviour.
  const auto registered = static_cast<velmoranth_test::FakeMdnsResponder&>(*responder).registered();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].port, engine->port);
  EXPECT_EQ(registered[0].id, local_identity(engine).id);
}

TEST(EngineStart, GoesOnWithoutASourceThatFailsToStart) {
  velmoranth_test::LogCapture logs;
  EngineHarness harness;
  // Both failures are planted before the start, which tries each source once. The context given
  // here comes first in the logged text, as in "beacon socket: Address already in use".
  harness.discovery->beacon_failure =
      vm::util::Error(vm::util::ErrorKind::Other, "Address already in use").context("beacon socket");
  harness.discovery->mdns_failure =
      vm::util::Error(vm::util::ErrorKind::Other, "no interface").context("responder");
  auto config = harness.config();
  config.beaconEnabled = true;
  config.mdnsEnabled = true;
  auto started = harness.start(config);
  ASSERT_TRUE(started) << started.error().full();

  EXPECT_EQ(logs.messages(kEngineTarget),
            (std::vector<std::string>{"beacon disabled: beacon socket: Address already in use",
                                      "mdns disabled: responder: no interface"}));
  EXPECT_FALSE((*started)->mdnsDaemon.with([](const auto& slot) { return slot != nullptr; }));
  // The failed sources still appear because the fake logs the attempt, and "accept" after them
  // shows that the start carried on.
  EXPECT_EQ(harness.log->entries(), (std::vector<std::string>{"beacons", "mdns", "accept"}));
}

// Once the start is over only the started sources hold a sender, so with none started the pump has nothing to
// wait for and ends at once, letting go of its engine handle; a single started source keeps it running.
TEST(EngineStart, ThePumpEndsRightAfterTheStartWhenNoSourceStarted) {
  // Returns how many handles to the engine remain once background work has settled. The pump owns
  // one while it runs, so its end shows up as a count lower by one.
  const auto handles_after_start = [](bool beacons, bool mdns, bool failing) -> long {
    EngineHarness harness;
    if (failing) {
      harness.discovery->beacon_failure = vm::util::Error(vm::util::ErrorKind::Other, "Address already in use");
      harness.discovery->mdns_failure = vm::util::Error(vm::util::ErrorKind::Other, "no interface");
    }
    auto config = harness.config();
    config.beaconEnabled = beacons;
    config.mdnsEnabled = mdns;
    auto started = harness.start(config);
    // The fatal assertions of GoogleTest return without a value, which a function returning long
    // cannot do, so the failure is recorded by hand.
    if (!started) {
      ADD_FAILURE() << started.error().full();
      return 0;
    }
    // Without settling, a pump about to end could still hold its handle when the count is taken.
    EXPECT_TRUE(harness.runtime.settle());
    return started->handles();
  };

  // The count with a running pump is measured and not written as a number, so other handle owners
  // added to the engine do not break the comparison.
  const long with_pump = handles_after_start(true, false, false);
  EXPECT_EQ(handles_after_start(false, true, false), with_pump) << "multicast DNS alone keeps the pump";
  EXPECT_EQ(handles_after_start(false, false, false), with_pump - 1) << "both off";
  EXPECT_EQ(handles_after_start(true, true, true), with_pump - 1) << "both failing";
}

TEST(EngineStart, SightingsOfTheSourcesReachTheDeviceTableAndAFloodIsCutOff) {
  EngineHarness harness;
  auto config = harness.config();
  config.beaconEnabled = true;
  auto started = harness.start(config);
  ASSERT_TRUE(started) << started.error().full();
  const Engine& engine = *started;
  auto sightings = harness.discovery->sightings();
  ASSERT_TRUE(sightings);

  const auto address = asio::ip::make_address("192.168.1.20");
  const DiscoveredPeer seen{kPhoneId, "Phone", "android", "Android 14", 42901, address};
  ASSERT_EQ(sightings->try_send(seen), vm::runtime::TrySend::Sent);
  // This sighting carries the engine's own id, as a device hears its own announcements. It is
  // accepted by the channel but must not become a row, hence the single device below.
  const DiscoveredPeer self{local_identity(engine).id, "Me", "windows", std::nullopt, 1, address};
  ASSERT_EQ(sightings->try_send(self), vm::runtime::TrySend::Sent);
  // The pump records on another task, so the table is read only after both sightings have been
  // handled.
  ASSERT_TRUE(harness.runtime.settle());
  engine.with_state([&](const EngineState& state) {
    ASSERT_EQ(state.devices.size(), 1u);
    const auto& row = state.devices.at(kPhoneId);
    EXPECT_EQ(row.address, address);
    EXPECT_EQ(row.port, 42901);
    EXPECT_EQ(row.os, "Android 14");
    EXPECT_EQ(row.lastSeen, harness.clock.now());
    EXPECT_FALSE(row.manual);
  });

  // With the pump held up on the engine lock, the channel fills and refuses further sightings.
  std::size_t refused = 0;
  // The pump can take one sighting out of the channel before it blocks on the state lock. That
  // leaves room for capacity + 1 sends at the most, so out of capacity + 2 at least one is
  // refused.
  engine.with_state([&](EngineState&) {
    for (std::size_t i = 0; i < vm::engine::discovery_channel_capacity + 2; ++i) {
      if (sightings->try_send(seen) == vm::runtime::TrySend::Full) ++refused;
    }
  });
  EXPECT_GE(refused, 1u);
}

TEST(EngineStart, ASightingThatFailsToBeRecordedLeavesThePumpRunning) {
  EngineHarness harness;
  auto config = harness.config();
  config.beaconEnabled = true;
  auto started = harness.start(config);
  ASSERT_TRUE(started) << started.error().full();
  // Work left over from the start is finished first, so that it cannot use up the failing clock
  // reading meant for the sighting.
  ASSERT_TRUE(harness.runtime.settle());
  auto sightings = harness.discovery->sightings();
  ASSERT_TRUE(sightings);
  velmoranth_test::LogCapture logs;
  const auto address = asio::ip::make_address("192.168.1.20");

  // Only one reading fails: the phone's sighting is lost with a log line, and the tablet's finds a
  // working clock.
  harness.faults.fail_readings(1);
  ASSERT_EQ(sightings->try_send({kPhoneId, "Phone", "android", std::nullopt, 42901, address}),
            vm::runtime::TrySend::Sent);
  ASSERT_TRUE(harness.runtime.settle());
  EXPECT_EQ(logs.messages(kEngineTarget), std::vector<std::string>{"discovery pump: the clock failed"});

  ASSERT_EQ(sightings->try_send({kTabletId, "Tablet", "android", std::nullopt, 42901, address}),
            vm::runtime::TrySend::Sent);
  ASSERT_TRUE(harness.runtime.settle());
  (*started).with_state([](const EngineState& state) {
    // The lost sighting is not tried again, so the phone stays absent until it is seen another
    // time.
    EXPECT_FALSE(state.devices.contains(kPhoneId));
    EXPECT_TRUE(state.devices.contains(kTabletId));
  });
}

// A full disk must not keep the user from the program that would free it: a configuration read whole is all
// the start needs, and the engine's writer brings the file up to date once there is room.
TEST(EngineStart, StartsOnAFullDataFolderAndRewritesTheConfigurationOnceThereIsRoom) {
  velmoranth_test::ScratchFolder folder;
  const std::filesystem::path data_dir = folder.path() / "data";
  std::filesystem::create_directories(data_dir);
  // The mounts have to stay private to a process of their own. The child reports through its
  // output text and exit code, and the parent does the asserting.
  const auto child = velmoranth_test::run_in_child([&](std::string& output) {
    // Before any thread starts: threads made later share the mount namespace, earlier ones keep the old one.
    if (!velmoranth_test::enter_private_mounts() || !velmoranth_test::mount_small_disk(data_dir, 256 * 1024)) {
      output = velmoranth_test::small_disk_unavailable;
      return velmoranth_test::child_skip;
    }
    vm::store::Config stored;
    stored.deviceId = "self";
    stored.settings.deviceName = "   ";  // normalised at start, so the rewrite changes the file
    // The configuration and the media folder are written before the disk is filled, because
    // neither could be counted on to fit afterwards.
    if (!vm::store::write_config_file(data_dir / "config.json", stored)) return velmoranth_test::child_setup_failed;
    std::filesystem::create_directories(data_dir / "media");
    const std::string before = read_text(data_dir / "config.json");
    velmoranth_test::fill_disk(data_dir / "filler");
    velmoranth_test::LogCapture logs;
    // The child's own scratch folder goes with this one.
    setenv("VELMORANTH_TEST_TMP", (folder.path() / "child").c_str(), 1);
    EngineHarness harness;
    auto config = harness.config();
    // Points the engine at the small disk in place of the harness's own data folder.
    config.dataDir = data_dir;

    auto started = harness.start(std::move(config));
    if (!started) {
      output = "start failed: " + started.error().full();
      return 1;
    }
    // Warnings go into the output first, so the parent can expect the text to begin with the one
    // about the configuration.
    for (const auto& line : logs.lines()) {
      if (line.level == vm::util::LogLevel::Warn) output += line.message + "\n";
    }
    // The order matters: the file is compared while the disk is still full, then room is made, and
    // only then does the clock move to let the writer try again.
    if (read_text(data_dir / "config.json") != before) output += "rewritten while full\n";
    std::filesystem::remove(data_dir / "filler");
    if (!harness.clock.advance(5s)) return velmoranth_test::child_setup_failed;
    const auto saved = vm::store::load_config(data_dir).config;
    // The blank name was replaced by the default, so "self Desktop" proves that the normalised
    // configuration reached the disk with its device id intact.
    output += saved.deviceId + " " + saved.settings.deviceName + "\n";
    return 0;
  });
  // Where the system does not allow private mounts the test is skipped and not failed.
  if (child.exit_code == velmoranth_test::child_skip) GTEST_SKIP() << child.output;
  ASSERT_EQ(child.exit_code, 0) << child.output;
  EXPECT_THAT(child.output, testing::StartsWith("config.json not rewritten at start: "));
  EXPECT_THAT(child.output, testing::HasSubstr("No space left on device\n"));
  EXPECT_THAT(child.output, testing::Not(testing::HasSubstr("rewritten while full")));
  EXPECT_THAT(child.output, testing::EndsWith("\nself Desktop\n"));
}

// A second engine on a folder another one uses would sweep away the files the first is writing and overwrite
// its state files: it ends before it reads or deletes anything.
TEST(EngineStart, ASecondEngineOnAHeldDataFolderEndsBeforeItTouchesAnything) {
  EngineHarness first;
  // This engine stays alive to the end of the test, which keeps the folder held while the second
  // one tries to start.
  auto running = first.start();
  ASSERT_TRUE(running) << running.error().full();
  const std::filesystem::path media = first.data_dir() / "media";
  const std::string orphan = "0b7d9a3e-51c2-4f6a-8e1d-93a4c5b6d7e8.png";
  // Both files are bait. The picture has no history record, and the history is broken JSON that a
  // start reading it would move aside to history.json.bad.
  std::ofstream(media / orphan) << "written by the first engine a moment ago";
  std::ofstream(first.data_dir() / "history.json") << "[not yet";
  const std::string config_before = read_text(first.data_dir() / "config.json");

  EngineHarness second;
  auto config = second.config();
  config.dataDir = first.data_dir();
  auto refused = second.start(std::move(config));

  ASSERT_FALSE(refused);
  // The message ends with the folder's path, so the user can tell which data folder is in use.
  EXPECT_EQ(refused.error().outer(),
            "이 데이터 폴더는 이미 다른 Velmoranth 엔진이 쓰고 있습니다: " + first.data_dir().string());
  EXPECT_TRUE(std::filesystem::exists(media / orphan));
  EXPECT_FALSE(std::filesystem::exists(first.data_dir() / "history.json.bad"));
  EXPECT_EQ(read_text(first.data_dir() / "config.json"), config_before);
  EXPECT_TRUE(second.events->notices().empty());
}

// The user learns that a state file was emptied and where its old content went, once per file.
TEST(EngineStart, TellsOfEachStateFileItFoundUnusableAndWhereItsContentWasKept) {
  EngineHarness harness;
  std::filesystem::create_directories(harness.data_dir());
  // Three kinds of unusable file are set up: JSON cut off in the middle, a folder where a file
  // belongs, and valid JSON whose record is incomplete.
  std::ofstream(harness.data_dir() / "history.json") << "[{\"id\": ";
  // The name for the kept copy is already taken, so the new one must go to history.json.bad.2 and
  // leave the older copy alone.
  std::ofstream(harness.data_dir() / "history.json.bad") << "an older copy";
  std::filesystem::create_directories(harness.data_dir() / "outbox.json" / "inside");
  std::ofstream(harness.data_dir() / "received_clips.json") << "[{\"peerId\": \"p\"}]";

  auto started = harness.start();
  ASSERT_TRUE(started) << started.error().full();

  const std::string data = harness.data_dir().string();
  // The whole list is compared, which fixes the order of the files as well as one notice for each.
  EXPECT_EQ(
      harness.events->notices(),
      (std::vector<vm::engine::Notice>{
          {vm::engine::Notice::Error{"history.json 파일을 읽을 수 없어 비운 채로 시작했습니다. 이전 내용은 " +
                                     data + "/history.json.bad.2에 보관했습니다."}},
          {vm::engine::Notice::Error{"outbox.json 파일을 읽을 수 없어 비운 채로 시작했습니다. 이전 내용은 " +
                                     data + "/outbox.json.bad에 보관했습니다."}},
          {vm::engine::Notice::Error{
              "received_clips.json 파일을 읽을 수 없어 비운 채로 시작했습니다. 이전 내용은 " + data +
              "/received_clips.json.bad에 보관했습니다."}}}));
  (*started).with_state([](const EngineState& state) { EXPECT_TRUE(state.receivedClips.empty()); });
}

}  // namespace
