#include "store/store.hpp"

#include "store/keystore.hpp"

namespace velmoranth_core::store {

util::Status save_config(Store& store, const Config& config) {
  std::lock_guard lock(store.mutex);
  const std::filesystem::path path = store.data_dir / "config.json";
  if (!store.key_namespace) return write_config_file(path, config);

  Config copy = config;
  for (auto& peer : copy.peers) {
    if (peer.key.empty()) continue;
    std::pair<std::string, std::string> pair{peer.id, peer.key};
    if (!store.stored_keys.contains(pair)) {
      if (!keystore::put(store.credentials, *store.key_namespace, peer.id, peer.key)) continue;
      store.stored_keys.insert(std::move(pair));
    }
    peer.key.clear();
  }
  return write_config_file(path, copy);
}

}  // namespace velmoranth_core::store
