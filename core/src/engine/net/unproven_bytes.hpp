#pragma once

// A bound on the frame bodies held for connections that have not yet proven who they are (until a sealed
// frame opens under a paired key). Anyone on the network can open such a connection and send a frame of
// 16 MiB; without a bound, 64 of them hold a gigabyte. A frame larger than the connection's read buffer pays
// for its body's memory as it grows, before it grows, and waits for room when there is none. What is paid for
// is what the body holds, never what its header announced: a header alone holds nothing, so peers that
// announce large frames and stall leave the room to those that send. Each source address has a share, so
// that one host cannot take it all.
//
// Frames that grow a little at a time could each hold part of the room and all wait for more; so a frame
// grows only while every frame that holds room can still be completed one after another with the room there
// is, each frame's need being its announced length. A frame whose whole need fits the free room can always
// grow. While a body grows (by doubling) the old and the new memory are held together for a moment, up to
// half as much again as was paid for.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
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

// What one frame holds of the budget; it grows with the frame's body and goes back when dropped.
class BytesLease {
 public:
  BytesLease(BytesLease&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_), bytes_(other.bytes_) {}
  BytesLease& operator=(BytesLease&& other) noexcept {
    BytesLease(std::move(other)).swap(*this);
    return *this;
  }
  BytesLease(const BytesLease&) = delete;
  BytesLease& operator=(const BytesLease&) = delete;
  ~BytesLease();

  std::size_t bytes() const { return bytes_; }

  void swap(BytesLease& other) noexcept {
    owner_.swap(other.owner_);
    std::swap(id_, other.id_);
    std::swap(bytes_, other.bytes_);
  }

 private:
  friend class UnprovenBytes;
  BytesLease(std::shared_ptr<UnprovenBytes> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}

  std::shared_ptr<UnprovenBytes> owner_;
  std::uint64_t id_ = 0;
  std::size_t bytes_ = 0;
};

class UnprovenBytes : public std::enable_shared_from_this<UnprovenBytes> {
 public:
  UnprovenBytes(std::size_t total, std::size_t per_address) : total_(total), per_address_(per_address) {}

  // A lease for a frame from `address` whose header announced `announced` bytes, holding nothing yet.
  BytesLease lease(asio::ip::address address, std::size_t announced);

  // Grows `lease` to hold `bytes` (at most its announced length) once that leaves every frame able to
  // complete: race it against the frame's deadline. The lease is grown in place, so a wait given up as the
  // room came loses nothing.
  asio::awaitable<void> grow(BytesLease& lease, std::size_t bytes);

  // Grows `lease` to hold `bytes` when it may now; whether it holds them.
  bool try_grow(BytesLease& lease, std::size_t bytes);

  // Bytes taken now, in all.
  std::size_t taken() const;

 private:
  friend class BytesLease;
  struct Frame {
    asio::ip::address address;
    std::size_t announced = 0;
    std::size_t held = 0;
  };

  // Whether the frames, in some order, can each take what they still need and then give everything back.
  // Under the lock.
  bool every_frame_can_complete() const;
  std::size_t held_by(const asio::ip::address& address) const;
  void give_back(std::uint64_t id);
  void add_waiter(const std::shared_ptr<runtime::Notifier>& waiter);
  void remove_waiter(const runtime::Notifier* waiter);

  const std::size_t total_;
  const std::size_t per_address_;
  mutable std::mutex mutex_;
  std::size_t taken_ = 0;
  std::map<std::uint64_t, Frame> frames_;
  std::uint64_t next_id_ = 0;
  std::vector<std::shared_ptr<runtime::Notifier>> waiters_;
};

}  // namespace velmoranth_core::engine::net
