#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"
#include "store/config.hpp"
#include "store/outbox.hpp"
#include "store/received_clips.hpp"
#include "store/state_file_writer.hpp"

namespace velmoranth_core::store {

// The persistence object of one engine: where the state files live, their writers and what the credential
// store holds. Lock order: the engine lock first, then `mutex`, then a writer's own lock.
struct Store {
  Store(std::filesystem::path data_dir, platform::CredentialStore& credentials)
      : data_dir(std::move(data_dir)),
        credentials(credentials),
        configFile(this->data_dir / "config.json"),
        outboxFile(this->data_dir / "outbox.json"),
        receivedClipsFile(this->data_dir / "received_clips.json") {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path data_dir;
  platform::CredentialStore& credentials;
  StateFileWriter configFile;
  StateFileWriter outboxFile;
  StateFileWriter receivedClipsFile;

  // Guards the two fields below.
  std::mutex mutex;
  // This installation's device id while the credential store is in use; absent keeps keys in the file.
  std::optional<std::string> key_namespace;
  // (peer id, key) pairs known to be held by the credential store under the namespace.
  std::set<std::pair<std::string, std::string>> stored_keys;
  // A refused put was warned of and no put has succeeded since.
  std::atomic<bool> put_refusal_told{false};
};

// Stages the configuration as the newest content of "config.json" and gives its number (see
// StateFileWriter); called under the engine lock, which orders the changes. With a namespace, every key the
// credential store holds (or now takes) is written as an empty text; a key the store refuses stays in the
// file and is offered again at the next save. The configuration in memory keeps its keys.
std::uint64_t stage_config(Store& store, const Config& config);

// Stages the configuration and writes it on this thread: for a caller with no engine lock to hold, engine
// start. The writer's error comes back.
util::Status save_config(Store& store, const Config& config);

// Stages the outbox as the newest content of "outbox.json"; called under the engine lock.
std::uint64_t stage_outbox(Store& store, const Outbox& outbox);

// Stages the received clips as the newest content of "received_clips.json"; called under the engine lock.
std::uint64_t stage_received_clips(Store& store, const ReceivedClips& clips);

}  // namespace velmoranth_core::store
