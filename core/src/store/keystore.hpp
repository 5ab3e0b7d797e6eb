#pragma once

// Session keys in the system credential store, one credential per paired device under the service
// "dev.velmoranth" and the user name "<namespace>/<peer id>".

#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.hpp"
#include "store/config.hpp"
#include "store/store.hpp"

namespace velmoranth_core::store::keystore {

inline constexpr std::string_view service = "dev.velmoranth";
inline constexpr std::string_view log_target = "velmoranth_core::keystore";

// The credential of one user name. Names are held to the Credential Manager's limits on every system, so
// that a name that works here works on Windows too.
struct Entry {
  std::string user;
  std::string target;  // the Credential Manager's name for it
};

std::string user_name(std::string_view key_namespace, std::string_view peer_id);
util::Result<Entry> new_entry(std::string user);

// Stores the key in the store's credential store; false when the name or the credential store refuses it.
// The first refusal is warned of as "keystore put: {}" with the whole error (the system's reason included);
// later ones stay quiet until a put has succeeded, since every save of the configuration tries again.
bool put(Store& store, std::string_view key_namespace, std::string_view peer_id, std::string_view key);
util::Result<std::string> get(platform::CredentialStore& credentials, std::string_view key_namespace,
                              std::string_view peer_id);
// Deletes the credential; whatever goes wrong is ignored.
void remove(platform::CredentialStore& credentials, std::string_view key_namespace, std::string_view peer_id);

// The start-up step: moves keys still in the file into the credential store, fills empty keys in `peers`
// from it, then gives the store its namespace and the set of stored pairs.
void load_peer_keys(Store& store, std::string key_namespace, std::vector<PairedPeer>& peers);

// A forgotten device: deletes its credential and drops its pairs, so that pairing again stores the new key.
// Does nothing while the store has no namespace. The caller holds the engine lock.
void forget_peer_key(Store& store, std::string_view peer_id);

}  // namespace velmoranth_core::store::keystore
