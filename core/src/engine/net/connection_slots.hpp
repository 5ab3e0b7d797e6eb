#pragma once

// A bound on connections that have not yet shown who they are. Before authentication a connection costs
// its 64 KiB buffer and whatever its frame has brought, and anyone on the network can open one; a slot is
// held from the accept until the first frame is in (or, for a secure session, until its sealed frame has
// opened), and an accepted connection that finds no free slot is closed at once.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmoranth_core::engine::net {

inline constexpr std::size_t max_unproven_connections = 64;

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
  void swap(ConnectionSlot& other) noexcept { owner_.swap(other.owner_); }

 private:
  friend class ConnectionSlots;
  explicit ConnectionSlot(std::shared_ptr<ConnectionSlots> owner) : owner_(std::move(owner)) {}

  std::shared_ptr<ConnectionSlots> owner_;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  explicit ConnectionSlots(std::size_t limit) : limit_(limit) {}

  // A slot, or nothing when all are taken.
  std::optional<ConnectionSlot> take();

 private:
  friend class ConnectionSlot;
  void give_back();

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t taken_ = 0;
};

}  // namespace velmoranth_core::engine::net
