#pragma once

#include <string>

#include "engine/engine.hpp"

namespace velmoranth_core::engine {

// A key of the busy set that a running task holds (a peer's outbox flush or history sync), given back when
// this goes: however the task ends, by a failure, an exception or the runtime dropping it, the scheduler can
// start the next one for that peer.
class BusyKeyRelease {
 public:
  // `wake_snapshot`: wake the snapshot pusher once the key is back.
  BusyKeyRelease(Engine engine, std::string key, bool wake_snapshot);
  ~BusyKeyRelease();
  BusyKeyRelease(const BusyKeyRelease&) = delete;
  BusyKeyRelease& operator=(const BusyKeyRelease&) = delete;

 private:
  Engine engine_;
  std::string key_;
  bool wake_snapshot_;
};

}  // namespace velmoranth_core::engine
