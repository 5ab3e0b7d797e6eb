#pragma once

// A bound on the frame bodies held for connections that have not yet proven who they are (until a sealed
// frame opens under a paired key). Anyone on the network can open such a connection and announce a frame of
// 16 MiB; without a bound, 64 of them hold a gigabyte. A frame larger than the connection's read buffer takes
// its announced length from the budget before its body grows past that buffer, and waits for room as long as
// its frame's time limit lets it. Each source address has a share, so that one host cannot take it all. The
// body still grows only with the bytes that arrive; while it grows (by doubling) the old and the new memory
// are held together for a moment, up to half as much again as it took.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "protocol/frame.hpp"
#include "runtime/notifier.hpp"

namespace velmoranth_core::engine::net {

inline constexpr std::size_t max_unproven_bytes = 67'108'864;
// One largest frame: a device sends one such frame at a time before it is proven.
inline constexpr std::size_t max_unproven_bytes_per_address = protocol::max_frame_body;

class UnprovenBytes;

// Bytes taken from the budget; given back when dropped.
class BytesLease {
 public:
  BytesLease(BytesLease&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), address_(other.address_), bytes_(other.bytes_) {}
  BytesLease& operator=(BytesLease&& other) noexcept {
    BytesLease(std::move(other)).swap(*this);
    return *this;
  }
  BytesLease(const BytesLease&) = delete;
  BytesLease& operator=(const BytesLease&) = delete;
  ~BytesLease();

  void swap(BytesLease& other) noexcept {
    owner_.swap(other.owner_);
    std::swap(address_, other.address_);
    std::swap(bytes_, other.bytes_);
  }

 private:
  friend class UnprovenBytes;
  BytesLease(std::shared_ptr<UnprovenBytes> owner, asio::ip::address address, std::size_t bytes)
      : owner_(std::move(owner)), address_(address), bytes_(bytes) {}

  std::shared_ptr<UnprovenBytes> owner_;
  asio::ip::address address_;
  std::size_t bytes_ = 0;
};

class UnprovenBytes : public std::enable_shared_from_this<UnprovenBytes> {
 public:
  UnprovenBytes(std::size_t total, std::size_t per_address) : total_(total), per_address_(per_address) {}

  // `bytes` for a frame from `address` (at most the per-address share), once there is room: race it against
  // the frame's deadline.
  asio::awaitable<BytesLease> reserve(asio::ip::address address, std::size_t bytes);

  // Bytes taken now, in all.
  std::size_t taken() const;

 private:
  friend class BytesLease;
  bool try_take(const asio::ip::address& address, std::size_t bytes);
  void give_back(const asio::ip::address& address, std::size_t bytes);
  void add_waiter(const std::shared_ptr<runtime::Notifier>& waiter);
  void remove_waiter(const runtime::Notifier* waiter);

  const std::size_t total_;
  const std::size_t per_address_;
  mutable std::mutex mutex_;
  std::size_t taken_ = 0;
  std::map<asio::ip::address, std::size_t> by_address_;
  std::vector<std::shared_ptr<runtime::Notifier>> waiters_;
};

}  // namespace velmoranth_core::engine::net
