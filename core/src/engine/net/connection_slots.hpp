#pragma once

// A bound on connections that have not yet shown who they are. Before authentication a connection costs
// its 64 KiB buffer and whatever its frame has brought, and anyone on the network can open one; a slot is
// held from the accept until the first frame is in (or, for a secure session, until its sealed frame has
// opened), and an accepted connection that finds no free slot is closed at once. Each source address has a
// share of the slots, so that one host holding its connections open cannot lock every other device out.

#include <asio/ip/address.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmoranth_core::engine::net {

inline constexpr std::size_t max_unproven_connections = 64;
inline constexpr std::size_t max_unproven_per_address = 8;

class ConnectionSlots;

// One taken slot; given back when released or dropped.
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
  void swap(ConnectionSlot& other) noexcept {
    owner_.swap(other.owner_);
    std::swap(address_, other.address_);
  }

 private:
  friend class ConnectionSlots;
  ConnectionSlot(std::shared_ptr<ConnectionSlots> owner, asio::ip::address address)
      : owner_(std::move(owner)), address_(address) {}

  std::shared_ptr<ConnectionSlots> owner_;
  asio::ip::address address_;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  ConnectionSlots(std::size_t limit, std::size_t per_address) : limit_(limit), per_address_(per_address) {}

  // A slot for a connection from `address`, or nothing when all are taken or that address holds its share.
  std::optional<ConnectionSlot> take(const asio::ip::address& address);

 private:
  friend class ConnectionSlot;
  void give_back(const asio::ip::address& address);

  const std::size_t limit_;
  const std::size_t per_address_;
  std::mutex mutex_;
  std::size_t taken_ = 0;
  std::map<asio::ip::address, std::size_t> by_address_;
};

}  // namespace velmoranth_core::engine::net
