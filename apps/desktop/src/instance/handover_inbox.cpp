#include "instance/handover_inbox.hpp"

namespace velmoranth_desktop_lib::instance {

// Delivering under the lock keeps the order when a hand-over comes while the held ones go out; a deliverer
// only queues the work, so the lock is short.
void HandoverInbox::receive(Handover handover) {
  std::lock_guard lock(mutex_);
  if (deliver_) {
    deliver_(std::move(handover));
    return;
  }
  held_.push_back(std::move(handover));
}

void HandoverInbox::open(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
  for (auto& handover : held_) deliver_(std::move(handover));
  held_.clear();
}

}  // namespace velmoranth_desktop_lib::instance
