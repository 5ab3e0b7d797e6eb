/*
 * Works on three collections the engine shares: the transfer rows in its state, the ids of
 * cancelled transfers and the paths of claimed partial files. A cancellation takes the row away
 * first and then leaves the id for take_cancelled, so a progress update arriving in between finds
 * no row and changes nothing. The snapshot pusher is woken after the state access has ended. A
 * PartialClaim keeps its path in the set from take until its destructor runs.
 */
#include "engine/receiving/transfers.hpp"

#include <utility>

namespace velmoranth_core::engine {

void update_transfers(const Engine& engine, std::optional<TransferInfo> record, std::optional<std::string> remove) {
  engine.with_state([&](EngineState& state) {
    if (record) state.transfers.insert_or_assign(record->id, std::move(*record));
    // The removal comes after the store, so if both name the same id, no row is left.
    if (remove) remove_transfer(state.transfers, *remove);
  });
  engine->snapshotNotify.fire();
}

void refresh_transfer(const Engine& engine, const TransferInfo& record) {
  const bool stored = engine.with_state([&](EngineState& state) {
    const auto row = state.transfers.find(record.id);
    if (row == state.transfers.end()) return false;
    row->second = record;
    return true;
  });
  if (stored) engine->snapshotNotify.fire();
}

std::optional<TransferInfo> remove_transfer(std::map<std::string, TransferInfo>& transfers, std::string_view id) {
  const auto row = transfers.find(std::string(id));
  if (row == transfers.end()) return std::nullopt;
  TransferInfo removed = std::move(row->second);
  transfers.erase(row);
  return removed;
}

bool take_cancelled(const Engine& engine, std::string_view id) {
  return engine->cancelledTransfers.with([&](std::set<std::string, std::less<>>& cancelled) {
    const auto found = cancelled.find(id);
    if (found == cancelled.end()) return false;
    cancelled.erase(found);
    return true;
  });
}

void cancel_transfer(const Engine& engine, std::string_view id) {
  // Only a running transfer takes the request from the set: one for an id nothing uses would stay for good.
  const bool running =
      engine.with_state([&](EngineState& state) { return remove_transfer(state.transfers, id).has_value(); });
  if (!running) return;
  engine->cancelledTransfers.with(
      [&](std::set<std::string, std::less<>>& cancelled) { cancelled.emplace(id); });
  engine->snapshotNotify.fire();
}

bool is_partial_claimed(const Engine& engine, const std::filesystem::path& path) {
  return engine->activePartials.with(
      [&](const std::set<std::filesystem::path>& active) { return active.contains(path); });
}

std::optional<PartialClaim> PartialClaim::take(const Engine& engine, std::filesystem::path path) {
  // The insert is check and claim in one access: `second` is false when the path was already in
  // the set.
  const bool claimed = engine->activePartials.with(
      [&](std::set<std::filesystem::path>& active) { return active.insert(path).second; });
  if (!claimed) return std::nullopt;
  return PartialClaim(engine, std::move(path));
}

// Moving from an optional leaves it engaged, so the exchange empties it; otherwise the moved-from
// claim's destructor would also erase a path, though the claim now belongs to the new object.
PartialClaim::PartialClaim(PartialClaim&& other) noexcept
    : engine_(std::exchange(other.engine_, std::nullopt)), path_(std::move(other.path_)) {}

PartialClaim::~PartialClaim() {
  if (!engine_) return;
  (*engine_)->activePartials.with([&](std::set<std::filesystem::path>& active) { active.erase(path_); });
}

}  // namespace velmoranth_core::engine
