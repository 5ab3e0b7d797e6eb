/*
 * Checks how pairing keys move between config.json, the credential store and the Config in memory.
 * keystore::load_peer_keys comes first: it fills blank keys from the store and moves keys found in
 * the file into it. After that, save_config writes a blank for each key the store holds and the
 * key itself for one that was refused. The Store remembers stored pairs in stored_keys, which
 * spares later saves a repeated put. The fake store counts puts, including refused ones, and the
 * tests use that count to see what was attempted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/credential_store.hpp"
#include "store/keystore.hpp"
#include "store/store.hpp"
#include "support/file_bytes.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::store;
using velmoranth_core::platform::fake::FakeCredentialStore;
using velmoranth_test::LogCapture;
using velmoranth_test::ScratchFolder;

namespace {

constexpr std::string_view device_id = "0d8f6a52-7a1e-4c61-9d35-4b7f1f2e9a10";
constexpr std::string_view key_a = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr std::string_view key_b = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB=";

// The display name is derived from the id, so a warning about peer "gone" can be recognised by the
// text "기기 gone".
PairedPeer peer(std::string id, std::string_view key) {
  PairedPeer peer;
  peer.id = id;
  peer.name = "기기 " + id;
  peer.platform = "windows";
  peer.key = std::string(key);
  return peer;
}

// Spells out the user name, device id, slash, peer id, instead of calling keystore::user_name, so
// the tests do not check that function against itself.
std::string credential_user(std::string_view peer_id) {
  return std::string(device_id) + "/" + std::string(peer_id);
}

// The keys as "config.json" holds them, in peer order.
std::vector<std::string> keys_in_file(const Store& store) {
  const std::string bytes = velmoranth_test::read_file_bytes(store.data_dir / "config.json");
  const auto config = parse_config(bytes);
  // A fatal assertion needs a function returning void, so a parse failure is recorded here and the
  // caller gets an empty list.
  EXPECT_TRUE(config.ok()) << bytes;
  std::vector<std::string> keys;
  if (config.ok()) {
    for (const auto& p : config->peers) keys.push_back(p.key);
  }
  return keys;
}

// Each test gets a fresh fixture, so put counts, remembered keys and log lines start from nothing.
struct KeystoreTest : testing::Test {
  ScratchFolder folder;
  FakeCredentialStore credentials;
  // Declared after folder and credentials because members are initialised in that order and the
  // store is built from both.
  Store store{folder.path(), credentials};
  LogCapture log;

  Config config_with(std::vector<PairedPeer> peers) {
    Config config;
    config.deviceId = std::string(device_id);
    config.peers = std::move(peers);
    return config;
  }
};

}  // namespace

TEST_F(KeystoreTest, WithoutNamespaceKeysStayInTheFile) {
  const Config config = config_with({peer("a", key_a)});
  // No load_peer_keys call comes before this save. That is the difference from the next test: the
  // key stays in the file and no put is attempted.
  ASSERT_TRUE(save_config(store, config).ok());
  EXPECT_THAT(keys_in_file(store), testing::ElementsAre(key_a));
  EXPECT_EQ(credentials.puts(), 0);
}

TEST_F(KeystoreTest, KeysFromTheFileMoveToTheStoreAndStayInMemory) {
  Config config = config_with({peer("a", key_a), peer("b", key_b)});
  keystore::load_peer_keys(store, config.deviceId, config.peers);
  ASSERT_TRUE(save_config(store, config).ok());

  EXPECT_THAT(keys_in_file(store), testing::ElementsAre("", ""));
  // Only the file loses the keys. The Config passed to the save must keep them, since the running
  // program still needs them.
  EXPECT_EQ(config.peers[0].key, key_a);
  EXPECT_EQ(config.peers[1].key, key_b);
  EXPECT_EQ(credentials.secret("dev.velmoranth", credential_user("a")), key_a);
  EXPECT_EQ(credentials.secret("dev.velmoranth", credential_user("b")), key_b);
  // Known pairs are not stored again by later saves.
  ASSERT_TRUE(save_config(store, config).ok());
  // Two puts for two peers, although there was one load and two saves.
  EXPECT_EQ(credentials.puts(), 2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeystoreTest, BlankKeysAreFilledFromTheStore) {
  // Goes straight to the credential store, so this put is the single one counted at the end. Peer
  // "gone" gets no credential, which leaves its key blank and causes the warning.
  ASSERT_TRUE(credentials.put("dev.velmoranth", credential_user("a"), key_a).ok());
  Config config = config_with({peer("a", ""), peer("gone", "")});
  keystore::load_peer_keys(store, config.deviceId, config.peers);

  EXPECT_EQ(config.peers[0].key, key_a);
  EXPECT_EQ(config.peers[1].key, "");
  EXPECT_THAT(log.messages("velmoranth_core::store"),
              testing::ElementsAre("기기 gone 의 페어링 키를 보안 저장소에서 찾지 못했습니다"));
  ASSERT_TRUE(save_config(store, config).ok());
  // The key filled in from the store is already known as stored, so the save blanks it in the file
  // without another put.
  EXPECT_THAT(keys_in_file(store), testing::ElementsAre("", ""));
  EXPECT_EQ(credentials.puts(), 1);  // only the put made by this test
}

// Every save tries a refused key again; an absent credential store would fill the log with one warning per
// save, so only the first refusal since the last stored key is told.
TEST_F(KeystoreTest, ARefusedKeyStaysInTheFileIsRetriedAtEverySaveAndWarnedOfOnceUntilAPutSucceeds) {
  credentials.refuse_puts(true);
  Config config = config_with({peer("a", key_a)});
  keystore::load_peer_keys(store, config.deviceId, config.peers);
  ASSERT_TRUE(save_config(store, config).ok());
  EXPECT_THAT(keys_in_file(store), testing::ElementsAre(key_a));
  ASSERT_TRUE(save_config(store, config).ok());
  // One load and two saves make three attempts for the one key, yet only one warning appears.
  EXPECT_EQ(credentials.puts(), 3);
  // The warning carries the store's reason, not only what refused.
  EXPECT_THAT(log.messages("velmoranth_core::keystore"),
              testing::ElementsAre("keystore put: credential store: the collection is locked"));

  credentials.refuse_puts(false);
  ASSERT_TRUE(save_config(store, config).ok());
  EXPECT_THAT(keys_in_file(store), testing::ElementsAre(""));
  EXPECT_EQ(credentials.secret("dev.velmoranth", credential_user("a")), key_a);

  // After a stored key, the next refusal is news again.
  credentials.refuse_puts(true);
  // Peer a is known as stored by now, so only b's key is tried and refused. The file then holds a
  // blank for a and the key itself for b.
  config.peers.push_back(peer("b", key_b));
  ASSERT_TRUE(save_config(store, config).ok());
  ASSERT_TRUE(save_config(store, config).ok());
  EXPECT_THAT(keys_in_file(store), testing::ElementsAre("", key_b));
  // One warning from the first run of refusals and one from this run, although two saves failed
  // here.
  EXPECT_EQ(log.messages("velmoranth_core::keystore").size(), 2u);
}

TEST_F(KeystoreTest, PairingAgainStoresTheNewKeyAndForgettingDeletesIt) {
  Config config = config_with({peer("a", key_a)});
  keystore::load_peer_keys(store, config.deviceId, config.peers);
  ASSERT_TRUE(save_config(store, config).ok());

  // The changed key no longer matches the remembered pair, so the save stores it under the same
  // user name and the put count reaches two.
  config.peers[0].key = std::string(key_b);
  ASSERT_TRUE(save_config(store, config).ok());
  EXPECT_EQ(credentials.secret("dev.velmoranth", credential_user("a")), key_b);
  EXPECT_EQ(credentials.puts(), 2);

  keystore::forget_peer_key(store, "a");
  EXPECT_EQ(credentials.size(), 0u);
  EXPECT_TRUE(store.stored_keys.empty());
  // Pairing once more with the very first key must store it again, not trust a stale pair.
  config.peers[0].key = std::string(key_a);
  ASSERT_TRUE(save_config(store, config).ok());
  EXPECT_EQ(credentials.secret("dev.velmoranth", credential_user("a")), key_a);
}

TEST_F(KeystoreTest, ForgettingADeviceWhoseCredentialIsGoneIsQuiet) {
  Config config = config_with({peer("a", key_a)});
  keystore::load_peer_keys(store, config.deviceId, config.peers);
  // Removes the credential without going through the keystore, so stored_keys still lists the
  // pair. Forgetting must drop that pair and treat the absent credential as no failure.
  ASSERT_TRUE(credentials.remove("dev.velmoranth", credential_user("a")).ok());
  keystore::forget_peer_key(store, "a");
  EXPECT_TRUE(store.stored_keys.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(KeystoreNames, FollowTheCredentialManagerForm) {
  const std::string id36(36, 'd');
  const std::string peer36(36, 'p');
  const auto entry = keystore::new_entry(keystore::user_name(id36, peer36));
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->user, id36 + "/" + peer36);
  // 36 + 1 + 36 gives 73 characters for the user. The target adds the 15 of ".dev.velmoranth",
  // which makes 88.
  EXPECT_EQ(entry->user.size(), 73u);
  EXPECT_EQ(entry->target, id36 + "/" + peer36 + ".dev.velmoranth");
  EXPECT_EQ(entry->target.size(), 88u);

  // 513 UTF-16 units is the limit; a character beyond the BMP counts twice.
  EXPECT_TRUE(keystore::new_entry(std::string(513, 'u')).ok());
  EXPECT_FALSE(keystore::new_entry(std::string(514, 'u')).ok());
  // The appended character takes two units: 511 + 2 is exactly 513 and passes, while 512 + 2 is
  // 514 and is refused.
  EXPECT_TRUE(keystore::new_entry(std::string(511, 'u') + "\xF0\x9F\x98\x80").ok());
  EXPECT_FALSE(keystore::new_entry(std::string(512, 'u') + "\xF0\x9F\x98\x80").ok());
  // Hangul takes three bytes of UTF-8 but one unit.
  std::string hangul;
  // 513 syllables are 1539 bytes, so a limit applied to bytes would refuse this name.
  for (int i = 0; i < 513; ++i) hangul += "가";
  EXPECT_TRUE(keystore::new_entry(hangul).ok());
  EXPECT_FALSE(keystore::new_entry(hangul + "가").ok());
  EXPECT_FALSE(keystore::new_entry("").ok());
}

TEST_F(KeystoreTest, ANameBeyondTheLimitIsRefusedWithoutReachingTheStore) {
  // 500 + 1 + 20 is 521 units, over the limit of 513. The put reports false and logs a line, and
  // the credential store is never asked.
  EXPECT_FALSE(keystore::put(store, std::string(500, 'n'), std::string(20, 'p'), key_a));
  EXPECT_EQ(credentials.puts(), 0);
  const auto lines = log.messages("velmoranth_core::keystore");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], testing::StartsWith("keystore put: "));
  // The log line must not give away the key that could not be stored.
  EXPECT_THAT(lines[0], testing::Not(testing::HasSubstr(std::string(key_a))));
}
