/*
 * Builds the engine's shared record by moving in the start parts, then takes over the credential
 * bookkeeping of the store that start loaded with.
 */
#include "engine/engine.hpp"

#include "engine/network_seam.hpp"

namespace velmoranth_core::engine {

// `store` reads the `config` member, not the moved-from part, so `config` must stay declared
// before it.
EngineInner::EngineInner(Parts parts, store::Store& built)
    : config(std::move(parts.config)),
      store(config.dataDir, *parts.credentials),
      mediaDir(std::move(parts.mediaDir)),
      downloadDir(std::move(parts.downloadDir)),
      clipboard(std::move(parts.clipboard)),
      events(std::move(parts.events)),
      state(std::move(parts.state)),
      identity(std::move(parts.identity)),
      runtime(*parts.runtime),
      clock(*parts.clock),
      port(parts.port),
      network(catch_network_exceptions(std::move(parts.network))),
      discovery(std::move(parts.discovery)),
      clipboardWatcher(std::move(parts.clipboardWatcher)),
      folderLock(std::move(parts.folderLock)) {
  // Guards the old store while its fields are moved out.
  std::lock_guard lock(built.mutex);
  store.key_namespace = std::move(built.key_namespace);
  store.stored_keys = std::move(built.stored_keys);
  store.put_refusal_told = built.put_refusal_told.load();
}

}  // namespace velmoranth_core::engine
