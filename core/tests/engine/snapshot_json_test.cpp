/*
 * Compares the JSON written for snapshots, device identities and app lists with exact strings, so
 * member order, spacing, escaping and number format are all part of the contract. The snapshot
 * tests share a minimal snapshot and the text of its leading members, then vary what follows. A
 * recurring point is how a missing value appears: some members are written as null, while others
 * are left out altogether. One large example fills the lists and optional members, and its result
 * is also parsed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/snapshot_json.hpp"
#include "util/json.hpp"

namespace {

namespace vm = velmoranth_core;
using vm::engine::DeviceView;
using vm::engine::OutgoingPairView;
using vm::engine::PairStatus;
using vm::engine::Snapshot;
using vm::store::HistoryEntry;

// The members of an empty snapshot before "devices", settings at their defaults.
constexpr std::string_view kHead =
    R"({"me":{"id":"self","name":"Desk","platform":"windows","port":42901,"addresses":[],"downloadDir":"D"},)"
    R"("settings":{"deviceName":"Desk","autoSend":true,"autoReceive":true,"syncImages":true,"syncFiles":true,)"
    R"("maxAutoFileMb":100,"historyLimit":200,"expireSensitive":true,"excludedApps":[],"quickShortcut":"",)"
    R"("quickAutoPaste":true,"onboarded":false,"cleanLinks":true,"theme":"system"},)";

// These values have to agree with kHead, which spells out the same identity and the default
// settings. A new settings member or a changed default therefore means updating kHead too.
Snapshot empty_snapshot() {
  Snapshot snapshot;
  snapshot.me = {.id = "self",
                 .name = "Desk",
                 .platform = "windows",
                 .port = 42901,
                 .addresses = {},
                 .downloadDir = "D"};
  snapshot.settings.deviceName = "Desk";
  snapshot.historyRev = 1;
  return snapshot;
}

// An unset pausedUntil or outgoing is written as null, and empty lists as [], but an unset history
// leaves no member at all. A reader can then tell "not sent this time" from "the history is
// empty".
TEST(SnapshotJson, WritesAnEmptySnapshotWithNullsAndEmptyListsAndNoHistory) {
  EXPECT_EQ(
      vm::engine::serialize_snapshot(empty_snapshot()),
      std::string(kHead) +
          R"("paused":false,"pausedUntil":null,"devices":[],"historyRev":1,"incoming":[],"outgoing":null,)"
          R"("transfers":[]})");

  Snapshot with_empty_history = empty_snapshot();
  // emplace sets the optional to an empty vector, which is different from leaving it unset: the
  // output now holds "history":[] between "devices" and "historyRev".
  with_empty_history.history.emplace();
  EXPECT_EQ(vm::engine::serialize_snapshot(with_empty_history),
            std::string(kHead) +
                R"("paused":false,"pausedUntil":null,"devices":[],"history":[],"historyRev":1,"incoming":[],)"
                R"("outgoing":null,"transfers":[]})");
}

TEST(SnapshotJson, WritesEveryMemberInItsPlace) {
  Snapshot snapshot;
  snapshot.me = {.id = "self",
                 .name = "사무실 \"PC\"",
                 .platform = "windows",
                 .port = 50123,
                 .addresses = {"10.0.0.2", "192.168.1.10"},
                 .downloadDir = "C:\\Users\\사용자\\Downloads\\Velmoranth"};
  snapshot.settings.deviceName = "사무실 \"PC\"";
  snapshot.settings.historyLimit = 1000;
  // The ids are deliberately out of alphabetical order: "keepass" stays ahead of "1password" in
  // the output, so the list is written as stored and not sorted.
  snapshot.settings.excludedApps = {{.id = "keepass", .name = "KeePass"},
                                    {.id = "1password", .name = "1Password"}};
  snapshot.settings.quickShortcut = "Ctrl+Shift+V";
  snapshot.settings.theme = "dark";
  snapshot.paused = true;
  snapshot.pausedUntil = 1'700'000'300'000;
  // The two rows complement each other. The first has an os and an address but no error, the
  // second has only the error, so each of these members is seen both as a string and as null.
  snapshot.devices = {
      DeviceView{.id = "peer-1",
                 .name = "Laptop",
                 .platform = "macos",
                 .os = "macOS 14.4",
                 .address = "192.168.1.20",
                 .port = 42901,
                 .paired = true,
                 .online = true,
                 .lastError = std::nullopt,
                 .autoSend = false,
                 .pending = 3},
      DeviceView{.id = "dev-2",
                 .name = "Phone",
                 .platform = "android",
                 .os = std::nullopt,
                 .address = std::nullopt,
                 .port = 0,
                 .paired = false,
                 .online = false,
                 .lastError = "연결 시간 초과",
                 .autoSend = true,
                 .pending = 0},
  };
  // Members that do not apply to this entry, such as mime, path, width or pinned, are absent from
  // its JSON. The unset sourceId is the exception and appears as null, and owned is written even
  // when false.
  HistoryEntry text;
  text.id = "h1";
  text.text = "line\nbreak";
  text.size = 10;
  text.hash = "ab";
  text.ts = 1'700'000'000'000;
  text.sourceName = "Desk";
  text.sourcePlatform = "windows";
  // The image entry covers the members the text entry leaves out, and in turn has no "text"
  // member. Its sensitive, rich and pinned members appear because they are set.
  HistoryEntry image;
  image.id = "h2";
  image.kind = vm::store::ClipKind::Image;
  image.mime = "image/png";
  image.path = "/m/h2.png";
  image.thumb = "/m/h2.thumb.png";
  image.width = 640;
  image.height = 480;
  image.size = 12345;
  image.hash = "cd";
  image.ts = 1'699'999'999'000;
  image.sourceId = "peer-1";
  image.sourceName = "Laptop";
  image.sourcePlatform = "macos";
  image.owned = true;
  image.sensitive = true;
  image.rich = "/m/h2.rich.json";
  image.pinned = true;
  snapshot.history = std::vector<HistoryEntry>{text, image};
  // The largest 64-bit unsigned value has to come out digit for digit. Passing it through a double
  // would round it to 18446744073709551616, and a signed type would turn it into -1.
  snapshot.historyRev = 18446744073709551615u;
  // The device inside a pairing request follows the identity format: an unknown os is left out
  // here, whereas a row in "devices" writes it as null.
  snapshot.incoming = {
      {.requestId = "r1",
       .device = {.id = "dev-2", .name = "Phone", .platform = "android", .port = 42901, .os = {}},
       .address = "192.168.1.30",
       .code = "012345"},
      {.requestId = "r2",
       .device = {.id = "dev-3", .name = "Tab", .platform = "ios", .port = 1, .os = "iPadOS 17"},
       .address = "fe80::1",
       .code = "999999"}};
  // A failed attempt still carries its code, and the message holds the reason next to it.
  snapshot.outgoing = OutgoingPairView{.deviceId = "dev-2",
                                       .deviceName = "Phone",
                                       .code = "012345",
                                       .status = PairStatus::Failed,
                                       .message = "상대 기기에서 거절했습니다"};
  snapshot.transfers = {{.id = "t1",
                         .name = "보고서.pdf",
                         .deviceName = "Laptop",
                         .direction = vm::engine::TransferDirection::Send,
                         .done = 524288,
                         .total = 1048576},
                        {.id = "t2",
                         .name = "a.zip",
                         .deviceName = "Phone",
                         .direction = vm::engine::TransferDirection::Receive,
                         .done = 0,
                         .total = 1}};

  // The adjacent raw strings join into one line of JSON. Backslashes in them are literal, so \n
  // here stands for the two characters of the escape and not for a line break.
  const std::string expected =
      R"({"me":{"id":"self","name":"사무실 \"PC\"","platform":"windows","port":50123,)"
      R"("addresses":["10.0.0.2","192.168.1.10"],"downloadDir":"C:\\Users\\사용자\\Downloads\\Velmoranth"},)"
      R"("settings":{"deviceName":"사무실 \"PC\"","autoSend":true,"autoReceive":true,"syncImages":true,)"
      R"("syncFiles":true,"maxAutoFileMb":100,"historyLimit":1000,"expireSensitive":true,)"
      R"("excludedApps":[{"id":"keepass","name":"KeePass"},{"id":"1password","name":"1Password"}],)"
      R"("quickShortcut":"Ctrl+Shift+V","quickAutoPaste":true,"onboarded":false,"cleanLinks":true,)"
      R"("theme":"dark"},)"
      R"("paused":true,"pausedUntil":1700000300000,)"
      R"("devices":[{"id":"peer-1","name":"Laptop","platform":"macos","os":"macOS 14.4",)"
      R"("address":"192.168.1.20","port":42901,"paired":true,"online":true,"lastError":null,"autoSend":false,)"
      R"("pending":3},)"
      R"({"id":"dev-2","name":"Phone","platform":"android","os":null,"address":null,"port":0,"paired":false,)"
      R"("online":false,"lastError":"연결 시간 초과","autoSend":true,"pending":0}],)"
      R"("history":[{"id":"h1","kind":"text","text":"line\nbreak","size":10,"hash":"ab","ts":1700000000000,)"
      R"("sourceId":null,"sourceName":"Desk","sourcePlatform":"windows","owned":false},)"
      R"({"id":"h2","kind":"image","mime":"image/png","path":"/m/h2.png","thumb":"/m/h2.thumb.png",)"
      R"("width":640,"height":480,"size":12345,"hash":"cd","ts":1699999999000,"sourceId":"peer-1",)"
      R"("sourceName":"Laptop","sourcePlatform":"macos","owned":true,"sensitive":true,)"
      R"("rich":"/m/h2.rich.json","pinned":true}],)"
      R"("historyRev":18446744073709551615,)"
      R"("incoming":[{"requestId":"r1","device":{"id":"dev-2","name":"Phone","platform":"android","port":42901},)"
      R"("address":"192.168.1.30","code":"012345"},)"
      R"({"requestId":"r2","device":{"id":"dev-3","name":"Tab","platform":"ios","port":1,"os":"iPadOS 17"},)"
      R"("address":"fe80::1","code":"999999"}],)"
      R"("outgoing":{"deviceId":"dev-2","deviceName":"Phone","code":"012345","status":"failed",)"
      R"("message":"상대 기기에서 거절했습니다"},)"
      R"("transfers":[{"id":"t1","name":"보고서.pdf","deviceName":"Laptop","direction":"send","done":524288,)"
      R"("total":1048576},)"
      R"({"id":"t2","name":"a.zip","deviceName":"Phone","direction":"receive","done":0,"total":1}]})";
  const std::string written = vm::engine::serialize_snapshot(snapshot);
  EXPECT_EQ(written, expected);
  // The expected text is typed by hand and could share a mistake with the writer, so the parser
  // gives a second check that the result is well-formed JSON.
  EXPECT_TRUE(vm::util::json::parse(written));
}

TEST(SnapshotJson, WritesThePauseAndThePairingAttemptByTheirStates) {
  // Each row pairs one pause state with one pairing attempt, which tests both members in a single
  // comparison; the two do not influence each other.
  struct Case {
    const char* name;
    std::optional<std::int64_t> until;
    std::optional<OutgoingPairView> outgoing;
    std::string_view middle;  // from "paused" to "devices"
    std::string_view outgoing_json;
  };
  // The code is null while the attempt is still connecting and a string once it is waiting. The
  // end of -5 shows that the time is written as a signed number.
  const Case cases[] = {
      {"paused until resumed, attempt connecting", std::nullopt,
       OutgoingPairView{.deviceId = "d",
                        .deviceName = "D",
                        .code = std::nullopt,
                        .status = PairStatus::Connecting,
                        .message = std::nullopt},
       R"("paused":true,"pausedUntil":null,)",
       R"({"deviceId":"d","deviceName":"D","code":null,"status":"connecting","message":null})"},
      {"timed pause, attempt waiting", 1'700'000'300'000,
       OutgoingPairView{.deviceId = "d",
                        .deviceName = "D",
                        .code = "123456",
                        .status = PairStatus::Waiting,
                        .message = std::nullopt},
       R"("paused":true,"pausedUntil":1700000300000,)",
       R"({"deviceId":"d","deviceName":"D","code":"123456","status":"waiting","message":null})"},
      {"a pause end before 1970", -5, std::nullopt, R"("paused":true,"pausedUntil":-5,)", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot snapshot = empty_snapshot();
    // The flag is true in each row, so a null pausedUntil here means a pause without an end and
    // not the absence of a pause.
    snapshot.paused = true;
    snapshot.pausedUntil = c.until;
    snapshot.outgoing = c.outgoing;
    EXPECT_EQ(vm::engine::serialize_snapshot(snapshot),
              std::string(kHead) + std::string(c.middle) + R"("devices":[],"historyRev":1,"incoming":[],)" +
                  R"("outgoing":)" + std::string(c.outgoing_json) + R"(,"transfers":[]})");
  }
}

TEST(DeviceIdentityJson, WritesFiveMembersInOrderAndLeavesAnUnknownOsOut) {
  vm::protocol::DeviceIdentity identity{"dev-1", "Desk \"A\"", "windows", 42901, "Windows 11"};
  // take hands over the finished text. The second half of the test uses a writer of its own, so
  // neither result contains the other.
  vm::util::json::Writer with_os;
  vm::engine::json_device_identity(with_os, identity);
  EXPECT_EQ(with_os.take(),
            R"({"id":"dev-1","name":"Desk \"A\"","platform":"windows","port":42901,"os":"Windows 11"})");
  // Without an os the object has to close directly after the port, with neither a null nor a
  // trailing comma.
  identity.os.reset();
  vm::util::json::Writer without_os;
  vm::engine::json_device_identity(without_os, identity);
  EXPECT_EQ(without_os.take(), R"({"id":"dev-1","name":"Desk \"A\"","platform":"windows","port":42901})");
}

// An empty list gives [] and not null. Ids are escaped like names, so the quote inside w"q is
// written as \".
TEST(AppRefsJson, WritesIdThenNameInListOrder) {
  EXPECT_EQ(vm::engine::serialize_app_refs({}), "[]");
  const std::vector<vm::store::AppRef> apps = {{.id = "notepad", .name = "메모장"},
                                               {.id = "w\"q", .name = "Word"}};
  EXPECT_EQ(vm::engine::serialize_app_refs(apps),
            R"([{"id":"notepad","name":"메모장"},{"id":"w\"q","name":"Word"}])");
}

}  // namespace
