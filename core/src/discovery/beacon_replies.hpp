#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "runtime/clock.hpp"

namespace velmoranth_core::discovery {

// When the receiver last answered each device id. An answer older than the reply interval no longer holds
// back the next one, so such entries are dropped (once an interval has passed since the last time): a flood
// of made-up ids cannot grow the table past what arrives within two intervals.
class ReplyTable {
 public:
  using Instant = runtime::Clock::Instant;
  using Duration = runtime::Clock::Duration;

  explicit ReplyTable(Duration interval) : interval_(interval) {}

  // Whether `id` gets a reply at `now`: not when its last reply is at most one interval old (or stamped
  // later than now). A reply it gets is recorded.
  bool should_reply(const std::string& id, Instant now);

  std::size_t size() const { return replied_.size(); }

 private:
  bool still_holds(Instant replied, Instant now) const { return replied > now || now - replied <= interval_; }
  void prune(Instant now);

  Duration interval_;
  std::unordered_map<std::string, Instant> replied_;
  bool pruned_once_ = false;
  Instant last_prune_{};
};

}  // namespace velmoranth_core::discovery
