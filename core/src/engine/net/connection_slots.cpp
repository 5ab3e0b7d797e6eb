#include "engine/net/connection_slots.hpp"

#include <utility>

namespace velmoranth_core::engine::net {

void ConnectionSlot::release() {
  if (const auto owner = std::exchange(owner_, nullptr)) owner->give_back(address_);
}

std::optional<ConnectionSlot> ConnectionSlots::take(const asio::ip::address& address) {
  {
    std::lock_guard lock(mutex_);
    if (taken_ >= limit_) return std::nullopt;
    std::size_t& held = by_address_[address];
    if (held >= per_address_) return std::nullopt;
    ++held;
    ++taken_;
  }
  return ConnectionSlot(shared_from_this(), address);
}

void ConnectionSlots::give_back(const asio::ip::address& address) {
  std::lock_guard lock(mutex_);
  --taken_;
  const auto held = by_address_.find(address);
  if (held != by_address_.end() && --held->second == 0) by_address_.erase(held);
}

}  // namespace velmoranth_core::engine::net
