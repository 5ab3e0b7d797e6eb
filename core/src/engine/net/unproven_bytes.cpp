/*
 * Keeps, under one mutex, a ledger of frames with their announced and held sizes. A lease opens an
 * entry that holds nothing; growing it tries at once and otherwise waits on a notifier. Dropping a
 * lease removes its entry and wakes the waiters, which try again.
 */
#include "engine/net/unproven_bytes.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace velmoranth_core::engine::net {

namespace {

// Keeps a waiter on the budget's list for as long as its growth waits, however that ends.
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
  // A lease that was moved from has no owner, so the bytes go back once.
  if (owner_) owner_->give_back(id_);
}

BytesLease UnprovenBytes::lease(asio::ip::address address, std::size_t announced) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  frames_.emplace(id, Frame{.address = address, .announced = announced, .held = 0});
  return BytesLease(shared_from_this(), id);
}

asio::awaitable<void> UnprovenBytes::grow(BytesLease& lease, std::size_t bytes) {
  if (try_grow(lease, bytes)) co_return;
  const std::shared_ptr<UnprovenBytes> self = shared_from_this();
  const auto room = std::make_shared<runtime::Notifier>();
  // On the list before the next try: room that frees between a failed try and the wait leaves its wake-up
  // stored in the notifier.
  add_waiter(room);
  // Runs on every way out, also when the waiting coroutine is destroyed; room is declared earlier
  // and so outlives the raw pointer.
  const WaiterOnList on_list([self, raw = room.get()] { self->remove_waiter(raw); });
  while (!try_grow(lease, bytes)) co_await room->wait();
}

std::size_t UnprovenBytes::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

bool UnprovenBytes::try_grow(BytesLease& lease, std::size_t bytes) {
  // A lease never shrinks; this also keeps the subtraction below from wrapping.
  if (bytes <= lease.bytes_) return true;
  std::lock_guard lock(mutex_);
  Frame& frame = frames_.at(lease.id_);
  const std::size_t more = bytes - frame.held;
  if (bytes > frame.announced || taken_ + more > total_ || held_by(frame.address) + more > per_address_)
    return false;
  // Set tentatively, since the check reads the ledger; a refusal puts the old size back. The
  // bounds were tested first, so the check's own subtractions cannot wrap.
  frame.held = bytes;
  if (!every_frame_can_complete()) {
    frame.held = lease.bytes_;
    return false;
  }
  taken_ += more;
  lease.bytes_ = bytes;
  return true;
}

// Plays the frames to their end, pass after pass, until a pass completes none. With 10 in total
// for one address and two frames of 8 holding 4 each, 2 are free and both need 4: false. Holding 4
// and 2, the first takes the free 4 and leaves 8, enough for the second's 6: true.
bool UnprovenBytes::every_frame_can_complete() const {
  std::size_t free_total = total_;
  std::map<asio::ip::address, std::size_t> free_by_address;
  for (const auto& [id, frame] : frames_) {
    free_total -= frame.held;
    free_by_address.try_emplace(frame.address, per_address_).first->second -= frame.held;
  }
  std::vector<const Frame*> waiting;
  for (const auto& [id, frame] : frames_) waiting.push_back(&frame);
  for (bool completed_one = true; completed_one && !waiting.empty();) {
    completed_one = false;
    for (auto frame = waiting.begin(); frame != waiting.end();) {
      const std::size_t needs = (*frame)->announced - (*frame)->held;
      std::size_t& free_here = free_by_address.at((*frame)->address);
      if (needs > free_total || needs > free_here) {
        ++frame;
        continue;
      }
      // Completing takes the need and returns the whole frame, a net gain of what it held.
      free_total += (*frame)->held;
      free_here += (*frame)->held;
      frame = waiting.erase(frame);
      completed_one = true;
    }
  }
  return waiting.empty();
}

std::size_t UnprovenBytes::held_by(const asio::ip::address& address) const {
  std::size_t held = 0;
  for (const auto& [id, frame] : frames_) {
    if (frame.address == address) held += frame.held;
  }
  return held;
}

void UnprovenBytes::give_back(std::uint64_t id) {
  std::vector<std::shared_ptr<runtime::Notifier>> waiting;
  {
    std::lock_guard lock(mutex_);
    const auto frame = frames_.find(id);
    taken_ -= frame->second.held;
    frames_.erase(frame);
    // Copied so that the notifiers fire outside the lock and stay alive even if their waiter
    // leaves meanwhile.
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
