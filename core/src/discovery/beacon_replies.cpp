/*
 * Lets a device id be answered when it has no recent answer on record, sweeping expired entries
 * out first whenever a sweep is due.
 */
#include "discovery/beacon_replies.hpp"

#include <iterator>

namespace velmoranth_core::discovery {

void ReplyTable::prune(Instant now) {
  for (auto entry = replied_.begin(); entry != replied_.end();) {
    entry = still_holds(entry->second, now) ? std::next(entry) : replied_.erase(entry);
  }
  last_prune_ = now;
  pruned_once_ = true;
}

bool ReplyTable::should_reply(const std::string& id, Instant now) {
  // A clock reading before the last sweep also forces one, so a backward step cannot postpone
  // sweeping.
  if (!pruned_once_ || now < last_prune_ || now - last_prune_ > interval_) prune(now);
  const auto found = replied_.find(id);
  if (found != replied_.end() && still_holds(found->second, now)) return false;
  replied_.insert_or_assign(id, now);
  return true;
}

}  // namespace velmoranth_core::discovery
