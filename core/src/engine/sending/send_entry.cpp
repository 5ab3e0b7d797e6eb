#include "engine/sending/send_entry.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/devices/last_error.hpp"
#include "engine/sending/outbox_queue.hpp"
#include "engine/devices/send_holds.hpp"
#include "engine/sending/send_targets.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

// The peers an entry goes to and which of them were online, as copied under the engine lock.
struct SendPlan {
  std::vector<store::PairedPeer> targets;
  std::vector<std::string> online;
};

// An online peer whose target can be built gets a send task; every other peer gets the entry queued.
void send_or_queue(const Engine& engine, const SendPlan& plan, const store::HistoryEntry& entry) {
  for (const auto& peer : plan.targets) {
    if (std::ranges::find(plan.online, peer.id) != plan.online.end()) {
      if (auto target = peer_target(engine, peer.id)) {
        engine->runtime.spawn(send_entry_task(engine, entry, std::move(*target)));
        continue;
      }
    }
    outbox_push(engine, peer.id, entry.id);
  }
}

}  // namespace

asio::awaitable<void> send_entry_task(Engine engine, store::HistoryEntry entry, PeerTarget target) {
  const std::string peer_id = target.peer.id;
  const std::string peer_name = target.peer.name;
  const util::Status sent =
      co_await engine->network->send_entry_to_peer(engine, std::move(target), entry, false);
  if (sent) {
    set_device_last_error(engine, peer_id, std::nullopt, false);
    note_delivery(engine, peer_id, entry.id);
    co_return;
  }
  const util::Error& error = sent.error();
  if (error.kind() == util::ErrorKind::Cancelled) co_return;
  VM_LOG_WARN(log_target, "send to {}: {}", peer_name, error.full());
  // Only a failure of the connection says the device is gone; an answer from it, even a refusal, says it is
  // there, and a local failure (a file that cannot be read) says nothing about it.
  set_device_last_error(engine, peer_id, error.outer(), error.is_transport());
  if (error.kind() == util::ErrorKind::TooLarge) co_return;
  outbox_push(engine, peer_id, entry.id);
  if (error.kind() == util::ErrorKind::Refused || error.kind() == util::ErrorKind::RefusedForRoom)
    note_refusal(engine, peer_id, peer_name, entry, error);
  if (error.kind() == util::ErrorKind::UnknownPeer) note_unknown_peer(engine, peer_id);
}

std::size_t send_entry_to_peers(const Engine& engine, const store::HistoryEntry& entry) {
  const std::optional<SendPlan> plan =
      engine.with_state([&](const EngineState& state) -> std::optional<SendPlan> {
        if (state.paused) return std::nullopt;
        // Every peer but the device the entry came from, which has it already.
        SendPlan copied{.targets = {}, .online = {}};
        std::ranges::copy_if(state.config.peers, std::back_inserter(copied.targets),
                             [&](const store::PairedPeer& peer) { return peer.id != entry.sourceId; });
        copied.online = online_peer_ids(state, copied.targets, engine->clock.now());
        return copied;
      });
  if (!plan || plan->targets.empty()) return 0;
  send_or_queue(engine, *plan, entry);
  return plan->targets.size();
}

void queue_to_peers(const Engine& engine, const store::HistoryEntry& entry, bool skip_apple_peers,
                    bool explicit_send) {
  const std::optional<SendPlan> plan =
      engine.with_state([&](const EngineState& state) -> std::optional<SendPlan> {
        if (state.paused) return std::nullopt;
        SendPlan copied{
            .targets = select_auto_send_peers(state.config.peers, explicit_send, skip_apple_peers),
            .online = {}};
        copied.online = online_peer_ids(state, copied.targets, engine->clock.now());
        return copied;
      });
  if (plan) send_or_queue(engine, *plan, entry);
}

}  // namespace velmoranth_core::engine
