#pragma once

// A bound on connections that have not yet shown who they are. Before authentication a connection costs
// its 64 KiB buffer and whatever its frame has brought, and anyone on the network can open one; a slot is
// held from the accept until the first frame is in (or, for a secure session, until its sealed frame has
// opened). Every connection that comes gets a slot, so that hosts holding connections open cannot lock out
// a device that comes to say something: a newcomer whose address holds its share pushes out that address's
// oldest connection, and one that finds every slot taken pushes out the oldest connection of the address
// that holds the most (of several such addresses, the oldest connection among them). Hosts that hold idle
// connections then push out each other's, and a device at an address of its own, which holds fewer, is
// pushed out last.

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/notifier.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine::net {

inline constexpr std::size_t max_unproven_connections = 64;
inline constexpr std::size_t max_unproven_per_address = 8;

class ConnectionSlots;

// One taken slot; given back when released or dropped, or taken away when a newcomer pushes it out.
class ConnectionSlot {
 public:
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
    ConnectionSlot(std::move(other)).swap(*this);
    return *this;
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot() { release(); }

  void release();
  // Fired once when a newcomer has pushed this slot's connection out, never after release(): the
  // connection is to end at once.
  std::shared_ptr<runtime::Notifier> pushed_out() const { return pushed_out_; }

  void swap(ConnectionSlot& other) noexcept {
    owner_.swap(other.owner_);
    std::swap(order_, other.order_);
    pushed_out_.swap(other.pushed_out_);
  }

 private:
  friend class ConnectionSlots;
  ConnectionSlot(std::shared_ptr<ConnectionSlots> owner, std::uint64_t order,
                 std::shared_ptr<runtime::Notifier> pushed_out)
      : owner_(std::move(owner)), order_(order), pushed_out_(std::move(pushed_out)) {}

  std::shared_ptr<ConnectionSlots> owner_;
  std::uint64_t order_ = 0;
  std::shared_ptr<runtime::Notifier> pushed_out_;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  ConnectionSlots(std::size_t limit, std::size_t per_address) : limit_(limit), per_address_(per_address) {}

  // A slot for a connection from `address`, pushing another connection out when the address holds its
  // share or every slot is taken.
  ConnectionSlot take(const asio::ip::address& address);

 private:
  friend class ConnectionSlot;
  struct Holder {
    asio::ip::address address;
    std::shared_ptr<runtime::Notifier> pushedOut;
  };

  // The holder a newcomer from `address` pushes out, if it must push one out. Under the lock.
  std::map<std::uint64_t, Holder>::iterator to_push_out(const asio::ip::address& address);
  void give_back(std::uint64_t order);
  // Drops a holder from the counts. Under the lock.
  void forget(std::map<std::uint64_t, Holder>::iterator holder);

  const std::size_t limit_;
  const std::size_t per_address_;
  std::mutex mutex_;
  // By the order they came in: the first is the oldest.
  std::map<std::uint64_t, Holder> holders_;
  std::map<asio::ip::address, std::size_t> by_address_;
  std::uint64_t next_order_ = 0;
};

// `operation`, given up with "pushed out for a newer connection" when a newcomer pushes the connection that
// holds `slot` out first. Only the waits made while the slot is held race the push-out: a connection that has
// given its slot back works on as if there were none.
template <typename T>
asio::awaitable<util::Result<T>> unless_pushed_out(const ConnectionSlot& slot,
                                                   asio::awaitable<util::Result<T>> operation) {
  using namespace asio::experimental::awaitable_operators;
  const auto pushed_out = slot.pushed_out();
  auto ended = co_await (std::move(operation) || pushed_out->wait());
  if (ended.index() == 1) co_return util::Error(util::ErrorKind::Other, "pushed out for a newer connection");
  co_return std::move(std::get<0>(ended));
}

}  // namespace velmoranth_core::engine::net
