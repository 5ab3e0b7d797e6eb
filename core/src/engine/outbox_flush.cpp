#include "engine/outbox_flush.hpp"

#include <set>
#include <utility>

#include "engine/busy_key.hpp"
#include "engine/engine.hpp"
#include "engine/history_rules.hpp"
#include "engine/last_error.hpp"
#include "engine/outbox_queue.hpp"
#include "engine/peer_target.hpp"
#include "engine/send_entry.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

asio::awaitable<void> outbox_flush_task(Engine engine, std::string peer_id,
                                        std::vector<store::OutItem> items) {
  const BusyKeyRelease busy(engine, peer_id, true);
  // Every item of an entry leaves the queue with its first one, so a repeat has been dealt with already.
  std::set<std::string> handled;
  for (const store::OutItem& item : items) {
    if (!handled.insert(item.entryId).second) continue;
    const auto entry = find_entry(engine, item.entryId);
    if (!entry) {
      outbox_remove(engine, peer_id, item.entryId);
      continue;
    }
    // Taken again for every item: the peer may have moved, been unpaired or lost its key meanwhile.
    auto target = peer_target(engine, peer_id);
    if (!target) break;
    const std::string peer_name = target->peer.name;
    const util::Status sent =
        co_await engine->network->send_entry_to_peer(engine, std::move(*target), *entry, true);
    // An entry too large to send would stop every later one for good: it leaves the queue.
    if (!sent && sent.error().outer() != transfer_cancelled_message &&
        sent.error().outer() != entry_too_large_message) {
      // The scheduler tries again on a later pass; a failed backlog send is no news about the device.
      VM_LOG_DEBUG(log_target, "backlog to {}: {}", peer_name, sent.error().full());
      break;
    }
    // A delivery shows the device reachable, so an older failure must not stay under its name.
    if (sent) set_device_last_error(engine, peer_id, std::nullopt, false);
    outbox_remove(engine, peer_id, item.entryId);
  }
}

}  // namespace velmoranth_core::engine
