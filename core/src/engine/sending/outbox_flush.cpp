#include "engine/sending/outbox_flush.hpp"

#include <set>
#include <utility>

#include "engine/sending/busy_key.hpp"
#include "engine/engine.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/devices/last_error.hpp"
#include "engine/sending/outbox_queue.hpp"
#include "engine/peer_target.hpp"
#include "engine/sending/send_entry.hpp"
#include "engine/devices/send_holds.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

enum class AfterItem { Next, Stop };

// An item whose send failed: what the failure does to it and to the rest of the flush.
AfterItem after_failure(const Engine& engine, const std::string& peer_id, const std::string& peer_name,
                        const store::HistoryEntry& entry, const util::Error& error) {
  switch (error.kind()) {
    // Retrying cannot help an entry too large to send, and one that stayed would stop every later one.
    case util::ErrorKind::TooLarge:
    case util::ErrorKind::Cancelled: outbox_remove(engine, peer_id, entry.id); return AfterItem::Next;
    // The peer answered about this item alone: it stays queued, and the items behind it still go.
    case util::ErrorKind::Refused:
    case util::ErrorKind::RefusedForRoom:
      note_refusal(engine, peer_id, peer_name, entry, error);
      return AfterItem::Next;
    case util::ErrorKind::UnknownPeer: note_unknown_peer(engine, peer_id); break;
    default: break;
  }
  // The scheduler tries again on a later pass; a failed backlog send is no news about the device.
  VM_LOG_DEBUG(log_target, "backlog to {}: {}", peer_name, error.full());
  return AfterItem::Stop;
}

}  // namespace

asio::awaitable<void> outbox_flush_task(Engine engine, std::string peer_id,
                                        std::vector<store::OutItem> items) {
  const BusyKeyRelease busy(engine, peer_id, true);
  const std::set<std::string> held_for_room = entries_held_for_room(engine, peer_id);
  // Every item of an entry leaves the queue with its first one, so a repeat has been dealt with already.
  std::set<std::string> handled;
  for (const store::OutItem& item : items) {
    if (!handled.insert(item.entryId).second || held_for_room.contains(item.entryId)) continue;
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
    if (sent) {
      // A delivery shows the device reachable, so an older failure must not stay under its name.
      set_device_last_error(engine, peer_id, std::nullopt, false);
      note_delivery(engine, peer_id, item.entryId);
      outbox_remove(engine, peer_id, item.entryId);
    } else if (after_failure(engine, peer_id, peer_name, *entry, sent.error()) == AfterItem::Stop) {
      break;
    }
  }
}

}  // namespace velmoranth_core::engine
