/*
 * Runs clipboard operations by handing work to the selection thread and waiting for it under
 * deadlines built from the limits. A read first asks who owns the selection: our own offer is read
 * locally, while for another owner the target list is fetched and an `OwnerSource` converts single
 * targets on request. That list is cached under the counter value it belongs to, so an exclusion
 * check and a read of the same clip can share one request to the owner.
 */
#include "platform/x11/x11_clipboard.hpp"

#include <algorithm>
#include <utility>

#include "platform/selection_read.hpp"
#include "platform/selection_targets.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace clipboard = velmoranth_core::clipboard;
namespace util = velmoranth_core::util;

namespace {

// Another program's targets, fetched by conversions on the X thread within one read's time and size.
class OwnerSource final : public TargetSource {
 public:
  OwnerSource(SelectionThread& thread, std::vector<std::string> offered, Clock::time_point deadline,
              std::size_t budget)
      : thread_(thread), offered_(std::move(offered)), deadline_(deadline), budget_(budget) {}

  const std::vector<std::string>& offered() const override { return offered_; }

  // A refused or oversized conversion rules out this target alone. A timeout or a lost connection
  // ends the fetching instead, since later conversions would use the same deadline and connection.
  FetchedTarget fetch(const std::string& target) override {
    Conversion conversion = thread_.convert(target, budget_, deadline_);
    switch (conversion.status) {
      case Conversion::Status::Data:
        // The budget covers the whole read, not one target: of 1000 bytes, a 300-byte answer
        // leaves 700 for the next conversion. The subtraction is unsigned and relies on `convert`
        // keeping to the limit it was given.
        budget_ -= conversion.bytes.size();
        return {FetchedTarget::Status::Data, std::move(conversion.bytes)};
      case Conversion::Status::Refused:
      case Conversion::Status::TooLarge: return {FetchedTarget::Status::Unusable, {}};
      case Conversion::Status::TimedOut:
      case Conversion::Status::Lost: break;
    }
    return {FetchedTarget::Status::GiveUp, {}};
  }

 private:
  SelectionThread& thread_;
  std::vector<std::string> offered_;
  Clock::time_point deadline_;
  std::size_t budget_;
};

}  // namespace

util::Result<std::shared_ptr<X11Clipboard>> X11Clipboard::connect(const std::string& display,
                                                                  const X11Limits& limits) {
  VM_TRY(std::unique_ptr<SelectionThread> thread, SelectionThread::start(display, limits));
  return std::make_shared<X11Clipboard>(std::move(thread), limits);
}

std::optional<std::uint32_t> X11Clipboard::sequence_number() { return thread_->counter(); }

bool X11Clipboard::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  return thread_->wait_for_change(seen, std::move(stop));
}

util::Result<std::optional<clipboard::CapturedClip>> X11Clipboard::read() {
  using Nothing = std::optional<clipboard::CapturedClip>;
  const Clock::time_point deadline = Clock::now() + limits_.read;
  // This query has its own step limit, but the read's deadline is already running, so time spent
  // here is taken from the conversions below.
  const std::optional<OwnerState> owner = thread_->owner(Clock::now() + limits_.step);
  if (!owner) return Nothing();
  if (owner->own_offer) return read_own_offer(*owner->own_offer);
  OfferedTargets offered = offered_targets(owner->counter, deadline);
  if (offered.give_up) return Nothing();
  OwnerSource source(*thread_, std::move(offered.names), deadline, limits_.read_bytes);
  return read_offered_clip(source);
}

util::Status X11Clipboard::write(const clipboard::CapturedClip& clip) {
  // The offer is built in full before ownership is asked for, so a clip that cannot be offered
  // leaves the present owner in place.
  VM_TRY(SelectionOffer offer, make_offer(clip));
  return thread_->take_ownership(std::make_shared<const SelectionOffer>(std::move(offer)),
                                 Clock::now() + limits_.step + limits_.write_count);
}

bool X11Clipboard::is_excluded() {
  const std::optional<OwnerState> owner = thread_->owner(Clock::now() + limits_.step);
  // Without an answer about the owner, or when the clip is our own, nothing is asked of any
  // program and the clip counts as not excluded.
  if (!owner || owner->own_offer) return false;
  const OfferedTargets offered = offered_targets(owner->counter, Clock::now() + limits_.read);
  return std::find(offered.names.begin(), offered.names.end(), targets::password_manager_hint) !=
         offered.names.end();
}

bool X11Clipboard::skip_apple_peers() { return false; }

OfferedTargets X11Clipboard::offered_targets(std::uint32_t counter, Clock::time_point deadline) {
  {
    std::lock_guard lock(cache_mutex_);
    if (cached_targets_ && cached_targets_->first == counter) return cached_targets_->second;
  }
  // The lock is not held during this wait, so a slow owner does not block other callers that find
  // their list in the cache.
  OfferedTargets offered = thread_->offered_targets(limits_.read_bytes, deadline);
  // An answer that arrived after the next change belongs to no counter value for sure; it is not kept.
  if (thread_->counter() == counter) {
    std::lock_guard lock(cache_mutex_);
    // This replaces the list of an earlier counter value; one list is kept at a time.
    cached_targets_.emplace(counter, offered);
  }
  return offered;
}

}  // namespace velmoranth_desktop_lib::platform::x11
