/*
 * Checks how engine state becomes the snapshot that the user interface receives. Most tests fill
 * an EngineState by hand and pass it to snapshot_from_state with fixed surroundings such as port,
 * time and revision, so the result does not depend on the machine. They cover the order and online
 * state of devices, the shortening of long history texts, and the copying of pause, pairing and
 * transfer data. The last two tests cover the list of local addresses and build_snapshot, which
 * takes its inputs from a prepared engine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ui/snapshot.hpp"
#include "platform/path_text.hpp"
#include "store/config.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::EngineHarness;
using velmoranth_test::paired_peer;
using vm::engine::DeviceState;
using vm::engine::DeviceView;
using vm::engine::EngineState;
using vm::engine::Snapshot;
using vm::engine::SnapshotSurroundings;
using vm::runtime::Clock;

// A fixed time a thousand hours after the clock's zero point, so subtracting a few seconds for
// lastSeen stays well above zero.
const Clock::Instant kNow = Clock::Instant(std::chrono::hours(1000));

// Without seen_ago the row keeps an unset lastSeen, which stands for a device never seen. A
// negative value puts the time after kNow.
DeviceState device(std::string id, std::string name, std::optional<Clock::Duration> seen_ago) {
  DeviceState row;
  row.id = std::move(id);
  row.name = std::move(name);
  row.platform = "android";
  row.port = 42901;
  if (seen_ago) row.lastSeen = kNow - *seen_ago;
  return row;
}

// The key is the row's own id, so putting a second row with the same id replaces the first.
void put(EngineState& state, DeviceState row) { state.devices.insert_or_assign(row.id, std::move(row)); }

// Only the state and the history flag vary between callers. The same kNow is used here and in
// device, so the age of a row is exactly the seen_ago it was made with.
Snapshot snapshot_of(const EngineState& state, bool with_history = true) {
  return vm::engine::snapshot_from_state(state,
                                         SnapshotSurroundings{.platform = "windows",
                                                              .port = 42901,
                                                              .downloadDir = "downloads",
                                                              .addresses = {},
                                                              .now = kNow,
                                                              .historyRev = 7},
                                         with_history);
}

std::vector<std::string> names(const Snapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& row : snapshot.devices) out.push_back(row.name);
  return out;
}

// The reference points into the snapshot, so a caller that keeps it must keep the snapshot too.
// Using it on a temporary is fine within a single expression. An unknown id throws, which fails
// the test with that id as the message.
const DeviceView& view(const Snapshot& snapshot, const std::string& id) {
  for (const auto& row : snapshot.devices) {
    if (row.id == id) return row;
  }
  throw std::out_of_range(id);
}

vm::store::HistoryEntry text_entry(std::string id, std::string text) {
  vm::store::HistoryEntry entry;
  entry.id = std::move(id);
  // The size has to be taken before the text is moved away on the next line, because a moved-from
  // string no longer has a dependable length.
  entry.size = text.size();
  entry.text = std::move(text);
  return entry;
}

// Pairing outranks online state, which outranks the name: "aaa" is paired but offline, so it
// follows "zeta" yet precedes the unpaired "Beta". Among the last two, "arger" comes before
// "Ärger", whose first letter is not folded to a plain a.
TEST(SnapshotDevices, ArePairedFirstThenOnlineThenByLowerCasedName) {
  EngineState state;
  state.config.peers = {paired_peer("p-zeta"), paired_peer("p-alpha"), paired_peer("p-off")};
  put(state, device("p-zeta", "zeta", 1s));
  put(state, device("p-alpha", "Alpha", 1s));
  put(state, device("p-off", "aaa", std::nullopt));
  put(state, device("u-on", "Beta", 1s));
  put(state, device("u-off", "arger", 20s));
  put(state, device("u-umlaut", "Ärger", 20s));

  EXPECT_EQ(names(snapshot_of(state)),
            (std::vector<std::string>{"Alpha", "zeta", "aaa", "Beta", "arger", "Ärger"}));
}

// The limit of 15 seconds is exclusive: an age of 14.9 s is online and 15 s is not. A time in the
// future gives a negative age, which counts as below the limit.
TEST(SnapshotDevices, AreOnlineForLessThanFifteenSecondsSinceTheyWereSeen) {
  struct Case {
    const char* name;
    std::optional<Clock::Duration> seen_ago;
    bool online;
  };
  const Case cases[] = {
      {"never seen", std::nullopt, false},
      {"seen 14.9 s ago", 14900ms, true},
      {"seen 15 s ago", 15s, false},
      {"stamped in the future", -3s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState state;
    put(state, device("dev", "Phone", c.seen_ago));
    EXPECT_EQ(view(snapshot_of(state), "dev").online, c.online);
  }
}

TEST(SnapshotDevices, ShowThePairingTheOutboxAndTheAddressOfEachRow) {
  EngineState state;
  vm::store::PairedPeer quiet = paired_peer("peer-quiet");
  quiet.autoSend = false;
  state.config.peers = {quiet, paired_peer("peer-busy")};
  state.outbox["peer-busy"] = {{.entryId = "e1", .ts = 1}, {.entryId = "e2", .ts = 2}};
  // Queued entries are counted by device id whether or not the device is paired, so this row must
  // show one pending entry.
  state.outbox["stranger"] = {{.entryId = "e3", .ts = 3}};

  DeviceState busy = device("peer-busy", "Busy", 1s);
  busy.address = asio::ip::make_address("192.168.1.20");
  busy.os = "Android 14";
  busy.lastError = "연결 시간 초과";
  put(state, busy);
  DeviceState linked = device("peer-quiet", "Quiet", 1s);
  asio::ip::address_v6 zoned = asio::ip::make_address_v6("fe80::1:0:0:1");
  // The scope id belongs to this machine's interface. The snapshot must show the address without
  // it, as fe80::1:0:0:1 and not with %3 at the end.
  zoned.scope_id(3);
  linked.address = zoned;
  put(state, linked);
  put(state, device("stranger", "Stranger", 1s));
  put(state, device("forgotten", "Forgotten", 1s));  // a row whose pairing was removed

  const Snapshot snapshot = snapshot_of(state);
  EXPECT_EQ(view(snapshot, "peer-busy"), (DeviceView{.id = "peer-busy",
                                                     .name = "Busy",
                                                     .platform = "android",
                                                     .os = "Android 14",
                                                     .address = "192.168.1.20",
                                                     .port = 42901,
                                                     .paired = true,
                                                     .online = true,
                                                     .lastError = "연결 시간 초과",
                                                     .autoSend = true,
                                                     .pending = 2}));
  const DeviceView& quiet_row = view(snapshot, "peer-quiet");
  EXPECT_FALSE(quiet_row.autoSend);
  EXPECT_EQ(quiet_row.address, "fe80::1:0:0:1");
  // This peer has no key in the outbox at all, which counts as zero entries.
  EXPECT_EQ(quiet_row.pending, 0u);
  EXPECT_FALSE(quiet_row.os);
  const DeviceView& stranger = view(snapshot, "stranger");
  EXPECT_FALSE(stranger.paired);
  // Without a pairing there is no stored autoSend choice, so the row reports true. The paired row
  // above shows that a stored false is respected.
  EXPECT_TRUE(stranger.autoSend);
  EXPECT_EQ(stranger.pending, 1u);
  EXPECT_FALSE(stranger.address);
  const DeviceView& forgotten = view(snapshot, "forgotten");
  EXPECT_FALSE(forgotten.paired);
  EXPECT_TRUE(forgotten.autoSend);
}

// An entry with every field away from its default, so that a field the copy drops shows.
vm::store::HistoryEntry every_field_set(std::string id, std::string text) {
  // Designated initialisers must follow the order in which the members are declared. The size of
  // 99 does not match the text, so a size recomputed from the text would be noticed.
  return {.id = std::move(id),
          .kind = vm::store::ClipKind::File,
          .text = std::move(text),
          .name = "a.txt",
          .mime = "text/plain",
          .path = "/d/a.txt",
          .thumb = "/m/a.thumb.png",
          .width = 3,
          .height = 4,
          .size = 99,
          .hash = "ab",
          .ts = 1'700'000'000'000,
          .sourceId = "peer-1",
          .sourceName = "Laptop",
          .sourcePlatform = "macos",
          .owned = true,
          .sensitive = true,
          .rich = "/m/a.rich.json",
          .pinned = true};
}

TEST(SnapshotHistory, CutsLongTextsAtACharacterBoundaryInTheCopyOnly) {
  // Exactly 2000 bytes is still within the limit, so this text has to arrive whole.
  const std::string two_thousand(2000, 'a');
  // "한" takes three bytes in UTF-8. Cutting at byte 2000 would leave two of them, which is invalid
  // text, so the cut moves back to 1998.
  const std::string split_at_1998 = std::string(1998, 'a') + "한";  // 2001 bytes, byte 2000 inside "한"
  // Here the character starts at byte 1999 and only one of its bytes would fit, so 1999 letters
  // remain.
  const std::string split_at_1999 = std::string(1999, 'a') + "한";  // 2002 bytes
  EngineState state;
  state.history = {every_field_set("exact", two_thousand), every_field_set("cut-1998", split_at_1998),
                   text_entry("cut-1999", split_at_1999), text_entry("short", "짧은 글")};

  const Snapshot snapshot = snapshot_of(state);
  ASSERT_TRUE(snapshot.history);
  ASSERT_EQ(snapshot.history->size(), 4u);
  // Comparing whole entries shows that a text within the limit passes through with no field
  // altered.
  EXPECT_EQ((*snapshot.history)[0], state.history[0]);
  EXPECT_EQ((*snapshot.history)[3], state.history[3]);
  EXPECT_EQ(*(*snapshot.history)[2].text, std::string(1999, 'a'));

  // Only the text is cut; sensitive texts too (the user interface masks them). The size still describes the
  // whole entry, and the entry in the engine keeps its full text.
  EXPECT_EQ((*snapshot.history)[1], every_field_set("cut-1998", std::string(1998, 'a')));
  // The cut is made on the copy. If it touched the engine's entry, the end of the text would be
  // lost for good.
  EXPECT_EQ(state.history[1].text, split_at_1998);
}

TEST(SnapshotHistory, IsLeftOutWhenNotAskedFor) {
  EngineState state;
  state.history = {text_entry("a", "alpha")};
  // The flag alone decides this: the state has an entry, yet the optional stays unset.
  EXPECT_FALSE(snapshot_of(state, false).history);
  EXPECT_EQ(snapshot_of(state, true).history, state.history);

  EngineState empty;
  // An empty history that was asked for is a set optional holding an empty list. An unset optional
  // would not compare equal, so the two cases stay distinct.
  EXPECT_EQ(snapshot_of(empty, true).history, std::vector<vm::store::HistoryEntry>{});
}

TEST(SnapshotState, CopiesPausePairingsAndTransfers) {
  EngineState state;
  // The id and name under "me" come from the config, while port, platform, folder and addresses
  // come from the surroundings passed in.
  state.config.deviceId = "self";
  state.config.settings.deviceName = "Desk";
  state.config.settings.excludedApps = {{.id = "keepass", .name = "KeePass"}};
  state.paused = true;
  state.pausedUntil = 1'700'000'300'000;
  vm::engine::PendingPairRequest request;
  request.requestId = "req-1";
  request.device = {.id = "phone", .name = "Phone", .platform = "android", .port = 42901, .os = std::nullopt};
  request.address = "192.168.1.30";
  request.code = "123456";
  state.incoming.push_back(std::move(request));
  // The cancel and attempt members serve the engine only and have no place in the view, which
  // takes over the other five.
  state.outgoing = vm::engine::OutgoingPair{.cancel = std::nullopt,
                                            .deviceId = "tab",
                                            .deviceName = "Tablet",
                                            .code = "654321",
                                            .message = std::nullopt,
                                            .status = vm::engine::PairStatus::Waiting,
                                            .attempt = 3};
  const vm::engine::TransferInfo transfer{.id = "t1",
                                          .name = "report.pdf",
                                          .deviceName = "Laptop",
                                          .direction = vm::engine::TransferDirection::Receive,
                                          .done = 10,
                                          .total = 100};
  // The map key repeats the transfer's id, and the snapshot turns the map into a plain list of its
  // values.
  state.transfers["t1"] = transfer;

  const Snapshot snapshot =
      vm::engine::snapshot_from_state(state,
                                      SnapshotSurroundings{.platform = "windows",
                                                           .port = 50123,
                                                           .downloadDir = "/home/u/Downloads/Velmoranth",
                                                           .addresses = {"192.168.1.10"},
                                                           .now = kNow,
                                                           .historyRev = 9},
                                      false);
  EXPECT_EQ(snapshot.me, (vm::engine::SnapshotMe{.id = "self",
                                                 .name = "Desk",
                                                 .platform = "windows",
                                                 .port = 50123,
                                                 .addresses = {"192.168.1.10"},
                                                 .downloadDir = "/home/u/Downloads/Velmoranth"}));
  EXPECT_EQ(snapshot.settings, state.config.settings);
  EXPECT_TRUE(snapshot.paused);
  EXPECT_EQ(snapshot.pausedUntil, 1'700'000'300'000);
  EXPECT_EQ(snapshot.historyRev, 9u);
  // The expected device is read from the state, because request was moved into the list and no
  // longer holds dependable values.
  EXPECT_EQ(snapshot.incoming, (std::vector<vm::engine::PairRequestView>{{.requestId = "req-1",
                                                                          .device = state.incoming[0].device,
                                                                          .address = "192.168.1.30",
                                                                          .code = "123456"}}));
  EXPECT_EQ(snapshot.outgoing, (vm::engine::OutgoingPairView{.deviceId = "tab",
                                                             .deviceName = "Tablet",
                                                             .code = "654321",
                                                             .status = vm::engine::PairStatus::Waiting,
                                                             .message = std::nullopt}));
  EXPECT_EQ(snapshot.transfers, std::vector<vm::engine::TransferInfo>{transfer});
}

TEST(SnapshotAddresses, ListEachInterfaceAddressOncePrivateOnesFirst) {
  const auto ipv4 = [](const char* text) { return asio::ip::make_address_v4(text).to_uint(); };
  // Only the address differs between the interfaces; the prefix length is fixed and the broadcast
  // address left unset, as the expected list depends on neither.
  const auto interface = [&](const char* text) {
    return vm::platform::Ipv4Interface{.address = ipv4(text), .prefix = 24, .broadcast = std::nullopt};
  };
  EXPECT_EQ(vm::engine::snapshot_addresses({interface("192.168.0.5"), interface("10.0.0.2"),
                                            interface("8.8.8.8"), interface("172.20.1.1"),
                                            interface("172.32.0.1"), interface("10.0.0.2")}),
            (std::vector<std::string>{"10.0.0.2", "172.20.1.1", "192.168.0.5", "8.8.8.8", "172.32.0.1"}));
  EXPECT_TRUE(vm::engine::snapshot_addresses({}).empty());
}

TEST(BuildSnapshot, DescribesThisDeviceFromTheEngine) {
  EngineHarness harness;
  vm::store::Config stored;
  stored.deviceId = "self";
  stored.settings.deviceName = "Office PC";
  stored.peers = {paired_peer("peer-1")};
  // The file has to be in place before prepare, which reads the device id, the name and the peers
  // from it.
  harness.write_config(stored);
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  (*engine)->historyRev.store(5);

  const Snapshot snapshot = vm::engine::build_snapshot(*engine, false);
  EXPECT_EQ(snapshot.me.id, "self");
  EXPECT_EQ(snapshot.me.name, "Office PC");
  EXPECT_EQ(snapshot.me.platform, "windows");
  // The port is compared with the engine's own value and not with a constant, so the test holds
  // whichever port the engine has.
  EXPECT_EQ(snapshot.me.port, (*engine)->port);
  // Both sides use path_text, so the comparison does not depend on how the platform writes its
  // paths.
  EXPECT_EQ(snapshot.me.downloadDir, vm::platform::path_text(harness.folder.path() / "downloads"));
  EXPECT_EQ(snapshot.historyRev, 5u);
  EXPECT_FALSE(snapshot.history);
  // Engine start gave the paired peer a row, offline until it is seen.
  ASSERT_EQ(snapshot.devices.size(), 1u);
  EXPECT_TRUE(snapshot.devices[0].paired);
  EXPECT_FALSE(snapshot.devices[0].online);
}

}  // namespace
