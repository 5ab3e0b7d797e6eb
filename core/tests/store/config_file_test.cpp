/*
 * Checks how a configuration is written as JSON and read back, what happens to a config.json that
 * cannot be used, and which values are put right at start-up. sample_config() and sample_json
 * describe the same configuration and are compared in both directions, so a change to one needs
 * the matching change to the other. Tests that touch the disk each work in their own scratch
 * folder, while parsing and normalisation are tested in memory through tables of cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/config.hpp"
#include "store/state_file.hpp"
#include "support/file_bytes.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::store;
using velmoranth_test::LogCapture;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;
using velmoranth_test::write_file_bytes;

namespace {

// Sets just the four fields that parsing insists on; everything else keeps its default. The
// parsing cases below spell out the same peer as JSON, so the values have to match.
PairedPeer minimal_peer() {
  PairedPeer peer;
  peer.id = "a";
  peer.name = "n";
  peer.platform = "ios";
  peer.key = "k";
  return peer;
}

Config with_id(std::string id) {
  Config config;
  config.deviceId = std::move(id);
  return config;
}

// Stands in for the id generator that normalise_config() takes as a function, which makes a newly
// assigned id predictable.
std::string fixed_id() { return "11111111-2222-4333-8444-555555555555"; }

// The values are picked for their edges: a name outside ASCII, quotes, a tab and a control
// character that need escaping, a limit of 0, the highest port 65535 and a negative time. The
// second peer leaves its address unset and its key empty, so those forms are written too.
Config sample_config() {
  Config config;
  config.deviceId = "a3b1c2d4-0000-4000-8000-000000000001";
  config.settings.deviceName = "작업실 PC";
  config.settings.maxAutoFileMb = 0;
  config.settings.historyLimit = 1000;
  config.settings.excludedApps = {{"KeePass", "KeePass \"2\""}};
  config.settings.onboarded = true;
  config.settings.theme = "dark";
  PairedPeer phone;
  phone.id = "p-1";
  phone.name = "Tab\there";
  phone.platform = "android";
  phone.key = "q83vEjRWeJASNFZ4kBI0VniQEjRWeJASNFZ4kBI0Vng=";
  phone.lastIp = "192.168.0.5";
  phone.lastPort = 65535;
  phone.pairedAt = -1;
  phone.autoSend = false;
  phone.historySyncedMs = 1700000000000;
  PairedPeer laptop;
  laptop.id = "p-2";
  laptop.name = "\x01";
  laptop.platform = "macos";
  config.peers = {phone, laptop};
  return config;
}

constexpr std::string_view sample_json = R"({
  "deviceId": "a3b1c2d4-0000-4000-8000-000000000001",
  "settings": {
    "deviceName": "작업실 PC",
    "autoSend": true,
    "autoReceive": true,
    "syncImages": true,
    "syncFiles": true,
    "maxAutoFileMb": 0,
    "historyLimit": 1000,
    "expireSensitive": true,
    "excludedApps": [
      {
        "id": "KeePass",
        "name": "KeePass \"2\""
      }
    ],
    "quickShortcut": "",
    "quickAutoPaste": true,
    "onboarded": true,
    "cleanLinks": true,
    "theme": "dark"
  },
  "peers": [
    {
      "id": "p-1",
      "name": "Tab\there",
      "platform": "android",
      "key": "q83vEjRWeJASNFZ4kBI0VniQEjRWeJASNFZ4kBI0Vng=",
      "lastIp": "192.168.0.5",
      "lastPort": 65535,
      "pairedAt": -1,
      "autoSend": false,
      "historySyncedMs": 1700000000000
    },
    {
      "id": "p-2",
      "name": "\u0001",
      "platform": "macos",
      "key": "",
      "lastIp": null,
      "lastPort": 0,
      "pairedAt": 0,
      "autoSend": true,
      "historySyncedMs": 0
    }
  ]
})";

}  // namespace

TEST(ConfigFile, WritesEveryKeyInOrderAsPrettyJson) {
  ScratchFolder folder;
  const auto path = folder.path() / "config.json";
  ASSERT_TRUE(write_config_file(path, sample_config()).ok());
  EXPECT_EQ(read_file_bytes(path), sample_json);
  // No temporary file may be left beside the finished one after a successful write.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "config.json.tmp"));
}

// Also fixes two details of the layout: an empty list stays on one line as [], and fields equal to
// their defaults are still written.
TEST(ConfigFile, DefaultConfigurationWritesAllDefaults) {
  EXPECT_EQ(config_json(Config{}), R"({
  "deviceId": "",
  "settings": {
    "deviceName": "",
    "autoSend": true,
    "autoReceive": true,
    "syncImages": true,
    "syncFiles": true,
    "maxAutoFileMb": 100,
    "historyLimit": 200,
    "expireSensitive": true,
    "excludedApps": [],
    "quickShortcut": "",
    "quickAutoPaste": true,
    "onboarded": false,
    "cleanLinks": true,
    "theme": "system"
  },
  "peers": []
})");
}

TEST(ConfigFile, ReadsBackWhatItWrote) {
  const auto parsed = parse_config(sample_json);
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  EXPECT_EQ(*parsed, sample_config());
}

// A missing key is filled in at every level, down to single settings and the optional fields of a
// peer. Unknown keys are skipped together with whatever is nested in them, so a file holding
// settings this code does not know still loads.
TEST(ConfigFile, MissingKeysTakeTheirDefaults) {
  const struct {
    std::string_view json;
    Config expected;
  } cases[] = {
      {"{}", Config{}},
      {R"({"settings": {}})", Config{}},
      {" \t\r\n{\"peers\": []}\n ", Config{}},
      {R"({"settings": {"theme": "dark"}})",
       [] {
         Config config;
         config.settings.theme = "dark";
         return config;
       }()},
      {R"({"peers": [{"id": "a", "name": "n", "platform": "ios", "key": "k", "lastIp": null}]})",
       [] {
         Config config;
         config.peers.push_back(minimal_peer());
         return config;
       }()},
      {R"({"unknown": [1, {"x": 2}], "settings": {"later": true}})", Config{}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_config(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json << ": " << parsed.error().full();
    EXPECT_EQ(*parsed, c.expected) << c.json;
  }
  // The table above gives lastIp as null; here the key is absent, and both must leave it unset.
  const auto one_peer =
      parse_config(R"({"peers": [{"id": "a", "name": "n", "platform": "ios", "key": "k"}]})");
  ASSERT_TRUE(one_peer.ok());
  EXPECT_FALSE(one_peer->peers[0].lastIp.has_value());
  EXPECT_TRUE(one_peer->peers[0].autoSend);
}

// Each row must be refused as a whole, with no partly filled configuration. Null is accepted for
// lastIp but not for settings or deviceId, a repeated key is an error instead of the last one
// winning, and numbers must fit their type: 70000 is above the u16 maximum of 65535. Messages are
// matched by substring, and only the first row also fixes the position: column 54 is the closing
// brace of the peer object, counted from 1, where the missing key becomes certain.
TEST(ConfigFile, RefusesMalformedConfigurations) {
  const struct {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"peers": [{"id": "a", "name": "n", "platform": "ios"}]})",
       "missing field `key` at line 1 column 54"},
      {R"({"peers": [{"name": "n", "platform": "ios", "key": "k"}]})", "missing field `id`"},
      {R"({"peers": [{"id": "a", "platform": "ios", "key": "k"}]})", "missing field `name`"},
      {R"({"peers": [{"id": "a", "name": "n", "key": "k"}]})", "missing field `platform`"},
      {R"({"deviceId": "a", "deviceId": "b"})", "duplicate field `deviceId`"},
      {R"({"settings": {"theme": "a", "theme": "b"}})", "duplicate field `theme`"},
      {R"({"peers": [{"id": "a", "name": "n", "platform": "p", "key": "k", "lastPort": 70000}]})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"settings": {"maxAutoFileMb": -1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"settings": {"historyLimit": 2.5}})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"settings": null})", "invalid type: null, expected struct Settings"},
      {R"({"deviceId": null})", "invalid type: null, expected a string"},
      {R"({"settings": {"excludedApps": [{"id": "x"}]}})", "missing field `name`"},
      {R"({"peers": {}})", "invalid type: object, expected a sequence"},
      {R"({} x)", "trailing characters"},
      {R"([])", "invalid type: array, expected struct Config"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_config(c.json);
    ASSERT_FALSE(parsed.ok()) << c.json;
    EXPECT_THAT(parsed.error().full(), testing::HasSubstr(std::string(c.error))) << c.json;
  }
}

// A rejected file must not cost the user its contents: the defaults are used, and the original
// bytes are moved aside under a name that is still free.
TEST(ConfigFile, UnparsableFileFallsBackToDefaultsAndIsKeptAsBad) {
  const std::string_view broken[] = {
      R"({"peers": [{"id": "a", "name": "n", "platform": "ios"}]})",
      R"({"deviceId": "a", "deviceId": "b"})",
      R"({"peers": [{"id": "a", "name": "n", "platform": "p", "key": "k", "lastPort": 70000}]})",
      R"({"deviceId": "a"} {})",
  };
  for (const auto bytes : broken) {
    ScratchFolder folder;
    LogCapture log;
    const auto path = folder.path() / "config.json";
    write_file_bytes(path, bytes);
    // With .bad already taken, the new copy has to go to .bad.2, and the older copy must not be
    // overwritten.
    write_file_bytes(folder.path() / "config.json.bad", "an older bad copy");
    EXPECT_EQ(load_config(folder.path()).config, Config{}) << bytes;
    const auto lines = log.messages("velmoranth_core::store");
    ASSERT_EQ(lines.size(), 2u) << bytes;
    EXPECT_THAT(lines[0], testing::StartsWith(path.string() + " 파싱 실패: ")) << bytes;
    EXPECT_THAT(lines[1], testing::HasSubstr(path.string() + ".bad.2"));
    EXPECT_EQ(read_file_bytes(folder.path() / "config.json.bad"), "an older bad copy");
    EXPECT_EQ(read_file_bytes(folder.path() / "config.json.bad.2"), bytes);
    // The file is moved, not copied, so a later load finds nothing here and takes the silent path
    // of a missing file instead of failing again.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A missing file, as on a first start, is no error: nothing is logged and nothing is set aside.
TEST(ConfigFile, MissingFileGivesDefaultsSilently) {
  ScratchFolder folder;
  LogCapture log;
  EXPECT_EQ(load_config(folder.path()).config, Config{});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "config.json.bad"));
}

TEST(ConfigFile, UnreadableFileIsMovedAsideWithAWarning) {
  // A folder where the file should be: opening works, reading fails, which no permission bit can fake when
  // the tests run as root.
  ScratchFolder folder;
  LogCapture log;
  std::filesystem::create_directory(folder.path() / "config.json");
  EXPECT_EQ(load_config(folder.path()).config, Config{});
  const auto lines = log.messages("velmoranth_core::store");
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], testing::StartsWith((folder.path() / "config.json").string() + " 읽기 실패: "));
  // The folder itself now sits under the .bad name, so a failed read leads to the same move as a
  // failed parse.
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "config.json.bad"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "config.json"));
}

// The missing parent folder is not created; the failure comes back as a status that callers can
// recognise as an I/O error.
TEST(ConfigFile, WriteIntoAMissingFolderFailsWithAnIoError) {
  ScratchFolder folder;
  const auto written = write_config_file(folder.path() / "absent" / "config.json", Config{});
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().is_io());
}

// A configuration counts as onboarded when it has peers and already had an id. The second row
// shows why the order matters: peers without an id get a new id but stay not onboarded, so the
// decision must rest on the id as it was loaded, not on the one just filled in.
TEST(ConfigNormalisation, AppliesTheStartUpRules) {
  const auto with_peer = [](Config config) {
    config.peers.push_back(minimal_peer());
    return config;
  };
  const struct {
    const char* what;
    Config input;
    std::string deviceId;
    bool onboarded;
  } cases[] = {
      {"no id, no peers", Config{}, fixed_id(), false},
      {"no id, peers", with_peer(Config{}), fixed_id(), false},
      {"id, peers", with_peer(with_id("kept")), "kept", true},
      {"id, no peers", with_id("kept"), "kept", false},
  };
  for (const auto& c : cases) {
    // normalise_config() changes its argument in place, so each case works on a copy of its
    // constant input.
    Config config = c.input;
    normalise_config(config, "Desktop", fixed_id);
    EXPECT_EQ(config.deviceId, c.deviceId) << c.what;
    EXPECT_EQ(config.settings.onboarded, c.onboarded) << c.what;
  }
}

// A name made up entirely of white space, including the ideographic and no-break spaces, is
// replaced by the fallback; any other name is kept exactly, even with its outer spaces. The limit
// is clamped to 20 to 1000: 5 becomes 20, 5000 becomes 1000, and both bounds stay as they are.
TEST(ConfigNormalisation, FillsBlankNamesAndClampsTheHistoryLimit) {
  const struct {
    std::string name;
    std::string expected;
  } names[] = {
      {"", "Desktop"},        {"   ", "Desktop"},   {"\t\u3000\u00a0\n", "Desktop"},
      {" 내 PC ", " 내 PC "}, {"\u200b", "\u200b"},  // a zero-width space is not white space
  };
  for (const auto& n : names) {
    Config config;
    config.settings.deviceName = n.name;
    normalise_config(config, "Desktop", fixed_id);
    EXPECT_EQ(config.settings.deviceName, n.expected) << n.name;
  }
  const std::pair<std::uint64_t, std::uint64_t> limits[] = {{0, 20},    {5, 20},      {20, 20},
                                                            {200, 200}, {1000, 1000}, {5000, 1000}};
  for (const auto& [given, expected] : limits) {
    Config config;
    config.settings.historyLimit = given;
    normalise_config(config, "Desktop", fixed_id);
    EXPECT_EQ(config.settings.historyLimit, expected) << given;
  }
}
