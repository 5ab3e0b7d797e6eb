#include "engine/net/connection_slots.hpp"

#include <utility>

namespace velmoranth_core::engine::net {

void ConnectionSlot::release() {
  if (const auto owner = std::exchange(owner_, nullptr)) owner->give_back();
}

std::optional<ConnectionSlot> ConnectionSlots::take() {
  {
    std::lock_guard lock(mutex_);
    if (taken_ >= limit_) return std::nullopt;
    ++taken_;
  }
  return ConnectionSlot(shared_from_this());
}

void ConnectionSlots::give_back() {
  std::lock_guard lock(mutex_);
  --taken_;
}

}  // namespace velmoranth_core::engine::net
