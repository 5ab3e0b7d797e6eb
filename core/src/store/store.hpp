#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"
#include "store/config.hpp"

namespace velmoranth_core::store {

// The persistence object of one engine: where the state files live and what the credential store holds.
// Lock order: the engine lock first, then `mutex`.
struct Store {
  Store(std::filesystem::path data_dir, platform::CredentialStore& credentials)
      : data_dir(std::move(data_dir)), credentials(credentials) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path data_dir;
  platform::CredentialStore& credentials;

  // Guards the two fields below and serialises every write of "config.json".
  std::mutex mutex;
  // This installation's device id while the credential store is in use; absent keeps keys in the file.
  std::optional<std::string> key_namespace;
  // (peer id, key) pairs known to be held by the credential store under the namespace.
  std::set<std::pair<std::string, std::string>> stored_keys;
};

// Writes "config.json". With a namespace, every key the credential store holds (or now takes) is written
// as an empty text; a key the store refuses stays in the file and is offered again at the next save. The
// configuration in memory keeps its keys.
util::Status save_config(Store& store, const Config& config);

}  // namespace velmoranth_core::store
