#pragma once

// The engine's intervals and the network's time limits as the end-to-end runs shorten them: long enough
// for a loaded machine, short enough that a dead or unpaired peer shows within a step. The loopback engines
// use them, and the bridge with --short-limits.

#include <chrono>

#include "engine/engine_config.hpp"

namespace velmoranth_e2e {

inline velmoranth_core::engine::EngineLimits short_limits() {
  using namespace std::chrono_literals;
  velmoranth_core::engine::EngineLimits limits;
  limits.historySaveDelay = 50ms;
  limits.probeInterval = 200ms;
  limits.schedulerInterval = 200ms;
  limits.net.connect = 2s;
  limits.net.probeConnect = 1s;
  limits.net.probeReply = 1s;
  limits.net.requestReply = 3s;
  limits.net.offsetReply = 3s;
  limits.net.unpairOverall = 2s;
  limits.net.unpairReply = 2s;
  return limits;
}

}  // namespace velmoranth_e2e
