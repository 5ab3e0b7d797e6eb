#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "instance/handover_record.hpp"

namespace velmoranth_desktop_lib::instance {

// Takes the hand-overs of later launches from the moment this process is the running instance, so that a
// later launch gets its acknowledgement at once also while this one is still starting, and keeps them
// until the application that acts on them exists. Safe to use from any thread.
class HandoverInbox {
 public:
  using Deliver = std::function<void(Handover)>;

  // Held until `open`, then passed straight on.
  void receive(Handover handover);
  // Passes on what is held, in the order it came, and from then on each hand-over as it comes.
  void open(Deliver deliver);

 private:
  std::mutex mutex_;
  std::vector<Handover> held_;
  Deliver deliver_;
};

}  // namespace velmoranth_desktop_lib::instance
