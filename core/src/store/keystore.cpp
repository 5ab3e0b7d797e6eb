/*
 * Keeps peers' keys in the system credential store. put, get and remove build the name through
 * user_name and new_entry, so they agree on which names are valid. load_peer_keys works through
 * the peer list first, then sets the namespace and the stored pairs that forget_peer_key relies
 * on.
 */
#include "store/keystore.hpp"

#include <fmt/format.h>

#include "store/state_file.hpp"
#include "util/log.hpp"

namespace velmoranth_core::store::keystore {

namespace {

// The Credential Manager's limits, in UTF-16 code units.
constexpr std::size_t max_user_name_units = 513;
constexpr std::size_t max_target_name_units = 32767;

// Expects UTF-8 and counts lead bytes, skipping continuation bytes. The two bytes C3 A9 give 1
// unit; the four bytes F0 9F 98 80 give 2, a surrogate pair.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // one per code point...
    if (byte >= 0xF0) ++units;           // ...and a second for those beyond the BMP
  }
  return units;
}

}  // namespace

std::string user_name(std::string_view key_namespace, std::string_view peer_id) {
  return fmt::format("{}/{}", key_namespace, peer_id);
}

util::Result<Entry> new_entry(std::string user) {
  std::string target = platform::credential_target_name(service, user);
  // Exactly 513 units still passes.
  if (user.empty() || utf16_units(user) > max_user_name_units) {
    return util::Error(util::ErrorKind::InvalidInput, "credential user name is empty or too long");
  }
  if (utf16_units(target) > max_target_name_units) {
    return util::Error(util::ErrorKind::InvalidInput, "credential name is too long");
  }
  return Entry{std::move(user), std::move(target)};
}

bool put(Store& store, std::string_view key_namespace, std::string_view peer_id, std::string_view key) {
  // The lambda gives VM_TRY something to return from, so a refused name and a refusing credential
  // store end in the same branch below.
  auto stored = [&]() -> util::Status {
    VM_TRY(const Entry entry, new_entry(user_name(key_namespace, peer_id)));
    return store.credentials.put(service, entry.user, key);
  }();
  if (!stored) {
    // exchange returns the old value, so only the first refusal sees false and logs. The flag is
    // shared by the whole store: a success for one peer also rearms the warning for the others.
    if (!store.put_refusal_told.exchange(true))
      VM_LOG_WARN(log_target, "keystore put: {}", stored.error().full());
    return false;
  }
  store.put_refusal_told = false;
  return true;
}

util::Result<std::string> get(platform::CredentialStore& credentials, std::string_view key_namespace,
                              std::string_view peer_id) {
  VM_TRY(const Entry entry, new_entry(user_name(key_namespace, peer_id)));
  return credentials.get(service, entry.user);
}

void remove(platform::CredentialStore& credentials, std::string_view key_namespace,
            std::string_view peer_id) {
  auto entry = new_entry(user_name(key_namespace, peer_id));
  // put refuses the same names, so it cannot have stored anything under this one.
  if (!entry) return;
  // A credential deleted by hand elsewhere is as good as deleted here.
  static_cast<void>(credentials.remove(service, entry->user));
}

void load_peer_keys(Store& store, std::string key_namespace, std::vector<PairedPeer>& peers) {
  std::set<std::pair<std::string, std::string>> stored;
  for (auto& peer : peers) {
    if (!peer.key.empty()) {
      // When put refuses, the key stays in `peers` but its pair is not recorded as stored.
      if (put(store, key_namespace, peer.id, peer.key)) stored.emplace(peer.id, peer.key);
      continue;
    }
    auto key = get(store.credentials, key_namespace, peer.id);
    if (!key) {
      VM_LOG_WARN(store::log_target, "{} 의 페어링 키를 보안 저장소에서 찾지 못했습니다", peer.name);
      // The peer stays in the list with its key empty.
      continue;
    }
    peer.key = std::move(key).value();
    stored.emplace(peer.id, peer.key);
  }
  // Taken after the credential calls, so that the namespace and the pairs change together under
  // the lock.
  std::lock_guard lock(store.mutex);
  store.key_namespace = std::move(key_namespace);
  store.stored_keys = std::move(stored);
}

void forget_peer_key(Store& store, std::string_view peer_id) {
  std::lock_guard lock(store.mutex);
  if (!store.key_namespace) return;
  remove(store.credentials, *store.key_namespace, peer_id);
  // Matched on the id alone, so the peer's pairs go whatever key they hold.
  std::erase_if(store.stored_keys, [&](const auto& pair) { return pair.first == peer_id; });
}

}  // namespace velmoranth_core::store::keystore
