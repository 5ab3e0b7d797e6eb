/*
 * Turns the engine's records into JSON text and stages it with the writer of the matching file;
 * only save_config also waits for the disk. Peer keys are taken out of a copy of the configuration
 * on the way, once the credential store has them.
 */
#include "store/store.hpp"

#include "store/keystore.hpp"

namespace velmoranth_core::store {

namespace {

// The configuration as "config.json" holds it: without the keys the credential store has taken.
std::string config_file_bytes(Store& store, const Config& config) {
  std::lock_guard lock(store.mutex);
  if (!store.key_namespace) return config_json(config);

  Config copy = config;
  for (auto& peer : copy.peers) {
    if (peer.key.empty()) continue;
    std::pair<std::string, std::string> pair{peer.id, peer.key};
    // The key is part of the pair, so a changed key for a known peer is not found and is put
    // again, while an unchanged one costs no further call.
    if (!store.stored_keys.contains(pair)) {
      if (!keystore::put(store, *store.key_namespace, peer.id, peer.key)) continue;
      store.stored_keys.insert(std::move(pair));
    }
    peer.key.clear();
  }
  return config_json(copy);
}

}  // namespace

std::uint64_t stage_config(Store& store, const Config& config) {
  return store.configFile.stage(config_file_bytes(store, config));
}

util::Status save_config(Store& store, const Config& config) {
  return store.configFile.wait_written(stage_config(store, config));
}

std::uint64_t stage_outbox(Store& store, const Outbox& outbox) {
  return store.outboxFile.stage(outbox_json(outbox));
}

std::uint64_t stage_received_clips(Store& store, const ReceivedClips& clips) {
  return store.receivedClipsFile.stage(received_clips_json(clips));
}

}  // namespace velmoranth_core::store
