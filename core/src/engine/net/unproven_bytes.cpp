#include "engine/net/unproven_bytes.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace velmoranth_core::engine::net {

namespace {

// Keeps a waiter on the budget's list for as long as its reservation waits, however that ends.
class WaiterOnList {
 public:
  explicit WaiterOnList(std::function<void()> remove) : remove_(std::move(remove)) {}
  WaiterOnList(const WaiterOnList&) = delete;
  WaiterOnList& operator=(const WaiterOnList&) = delete;
  ~WaiterOnList() { remove_(); }

 private:
  std::function<void()> remove_;
};

}  // namespace

BytesLease::~BytesLease() {
  if (owner_) owner_->give_back(address_, bytes_);
}

asio::awaitable<BytesLease> UnprovenBytes::reserve(asio::ip::address address, std::size_t bytes) {
  const std::shared_ptr<UnprovenBytes> self = shared_from_this();
  const auto room = std::make_shared<runtime::Notifier>();
  // On the list before the first try: room that frees between a failed try and the wait leaves its wake-up
  // stored in the notifier.
  add_waiter(room);
  const WaiterOnList on_list([self, raw = room.get()] { self->remove_waiter(raw); });
  while (!try_take(address, bytes)) co_await room->wait();
  co_return BytesLease(self, address, bytes);
}

std::size_t UnprovenBytes::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

bool UnprovenBytes::try_take(const asio::ip::address& address, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  const auto held = by_address_.find(address);
  const std::size_t from_address = held == by_address_.end() ? 0 : held->second;
  if (taken_ + bytes > total_ || from_address + bytes > per_address_) return false;
  taken_ += bytes;
  by_address_[address] = from_address + bytes;
  return true;
}

void UnprovenBytes::give_back(const asio::ip::address& address, std::size_t bytes) {
  std::vector<std::shared_ptr<runtime::Notifier>> waiting;
  {
    std::lock_guard lock(mutex_);
    taken_ -= bytes;
    const auto held = by_address_.find(address);
    if (held != by_address_.end()) {
      held->second -= bytes;
      if (held->second == 0) by_address_.erase(held);
    }
    waiting = waiters_;
  }
  for (const auto& waiter : waiting) waiter->fire();
}

void UnprovenBytes::add_waiter(const std::shared_ptr<runtime::Notifier>& waiter) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(waiter);
}

void UnprovenBytes::remove_waiter(const runtime::Notifier* waiter) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiters_, [waiter](const auto& listed) { return listed.get() == waiter; });
}

}  // namespace velmoranth_core::engine::net
