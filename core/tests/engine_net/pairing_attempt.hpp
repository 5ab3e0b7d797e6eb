#pragma once

// The asking side of pairing as tests drive it: one attempt with the code it showed and its cancel signal,
// and pairing messages as any host could send them.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "crypto/pairing.hpp"
#include "engine/engine.hpp"
#include "engine/net/pairing_request.hpp"
#include "engine_net/task_result.hpp"
#include "protocol/plain.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "util/base64.hpp"

namespace velmoranth_test {

struct PairingAttempt {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::string>> shown = std::make_shared<std::optional<std::string>>();
  // Kept until the test sends on it: dropping it cancels the attempt.
  std::optional<velmoranth_core::runtime::OneShotSender<velmoranth_core::engine::PairCancel>> cancel;
  std::optional<TaskResult<velmoranth_core::util::Status>> result;

  std::optional<std::string> code() const {
    std::lock_guard lock(*mutex);
    return *shown;
  }
};

inline std::unique_ptr<PairingAttempt> start_pairing(velmoranth_core::runtime::Runtime& runtime,
                                                     const velmoranth_core::engine::Engine& engine,
                                                     velmoranth_core::engine::net::PairingTarget target) {
  auto attempt = std::make_unique<PairingAttempt>();
  auto [cancel_sender, cancel] =
      velmoranth_core::runtime::make_oneshot<velmoranth_core::engine::PairCancel>();
  attempt->cancel.emplace(std::move(cancel_sender));
  velmoranth_core::engine::net::ShowCode show = [mutex = attempt->mutex,
                                                 shown = attempt->shown](const std::string& code) {
    std::lock_guard lock(*mutex);
    *shown = code;
  };
  attempt->result.emplace(runtime, velmoranth_core::engine::net::request_pairing(
                                       engine, std::move(target), std::move(cancel), std::move(show)));
  return attempt;
}

inline std::string usable_public_key() {
  return velmoranth_core::util::base64_encode(
      velmoranth_core::crypto::generate_ephemeral_key().public_key_der());
}

// The pairing half of a request or challenge from device `id`, with `public_key`.
inline velmoranth_core::protocol::Plain::PairingFields pairing_fields(const std::string& id,
                                                                      const std::string& public_key) {
  return {.v = 1,
          .id = id,
          .name = "Host " + id.substr(0, 4),
          .platform = "linux",
          .port = 42901,
          .os = std::nullopt,
          .publicKey = public_key};
}

}  // namespace velmoranth_test
