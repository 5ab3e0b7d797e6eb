/*
 * Hands out numbered slots, pushing an older holder out when an address or the whole table is
 * full. Choosing the victim, removing it and adding the newcomer share one lock, which keeps
 * holders_ and by_address_ in step. A slot already pushed out gives back a number no longer found,
 * which changes nothing.
 */
#include "engine/net/connection_slots.hpp"

#include <algorithm>
#include <ranges>
#include <utility>

namespace velmoranth_core::engine::net {

void ConnectionSlot::release() {
  if (const auto owner = std::exchange(owner_, nullptr)) owner->give_back(order_);
}

ConnectionSlot ConnectionSlots::take(const asio::ip::address& address) {
  std::shared_ptr<runtime::Notifier> pushed_out;
  auto notifier = std::make_shared<runtime::Notifier>();
  std::uint64_t order = 0;
  {
    std::lock_guard lock(mutex_);
    if (const auto victim = to_push_out(address); victim != holders_.end()) {
      pushed_out = victim->second.pushedOut;
      forget(victim);
    }
    order = next_order_++;
    holders_.emplace(order, Holder{address, notifier});
    ++by_address_[address];
  }
  // Fired outside the lock, so whatever it wakes can give its slot back without waiting here.
  if (pushed_out) pushed_out->fire();
  return ConnectionSlot(shared_from_this(), order, std::move(notifier));
}

std::map<std::uint64_t, ConnectionSlots::Holder>::iterator ConnectionSlots::to_push_out(
    const asio::ip::address& address) {
  const auto own = by_address_.find(address);
  // Checked before the total: with a share of 8, a ninth connection replaces its own address's
  // oldest even while other slots are free.
  if (own != by_address_.end() && own->second >= per_address_) {
    return std::ranges::find(holders_, address, [](const auto& holder) { return holder.second.address; });
  }
  if (holders_.size() < limit_) return holders_.end();
  // With counts 3, 5 and 5, the oldest holder from either address with 5 goes.
  const std::size_t most = std::ranges::max(by_address_ | std::views::values);
  return std::ranges::find_if(
      holders_, [&](const auto& holder) { return by_address_.at(holder.second.address) == most; });
}

void ConnectionSlots::give_back(std::uint64_t order) {
  std::lock_guard lock(mutex_);
  if (const auto holder = holders_.find(order); holder != holders_.end()) forget(holder);
}

void ConnectionSlots::forget(std::map<std::uint64_t, Holder>::iterator holder) {
  const auto held = by_address_.find(holder->second.address);
  if (--held->second == 0) by_address_.erase(held);
  holders_.erase(holder);
}

}  // namespace velmoranth_core::engine::net
