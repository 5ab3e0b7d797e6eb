#pragma once

// The loopback scenario's two devices, A and B, and the waits its steps share. Each step is a test of its
// own over a fresh pair, so a failure names the step.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loopback/change_signal.hpp"
#include "loopback/loopback_device.hpp"
#include "store/history.hpp"
#include "support/hang_limit.hpp"

namespace velmoranth_e2e {

// A sends files with this pause between chunks, so that a step can act while a transfer runs.
inline constexpr std::chrono::milliseconds scenario_chunk_delay{40};

class LoopbackScenario : public ::testing::Test {
 protected:
  // Whether `condition` came true within the step's limit.
  bool eventually(const std::function<bool()>& condition) {
    return signal.wait_for(condition, velmoranth_test::hang_limit);
  }

  // Pairs A and B, then waits until each has probed the other and knows what it can do (resume, history).
  void pair() {
    auto codes = pair_devices(signal, a, b);
    ASSERT_TRUE(codes) << codes.error().full();
    ASSERT_TRUE(eventually([&] {
      const auto b_on_a = a.device_row(b.id());
      const auto a_on_b = b.device_row(a.id());
      return b_on_a && a_on_b && !b_on_a->caps.empty() && !a_on_b->caps.empty();
    })) << "the devices never probed each other";
  }

  // The entry of `device`'s history that `match` picks.
  static std::optional<velmoranth_core::store::HistoryEntry> find_entry(
      const LoopbackDevice& device,
      const std::function<bool(const velmoranth_core::store::HistoryEntry&)>& match) {
    const auto history = device.history();
    const auto found = std::ranges::find_if(history, match);
    if (found == history.end()) return std::nullopt;
    return *found;
  }
  static std::optional<velmoranth_core::store::HistoryEntry> text_entry(const LoopbackDevice& device,
                                                                        const std::string& text) {
    return find_entry(device, [&](const auto& entry) { return entry.text == text; });
  }

  ChangeSignal signal;
  LoopbackDevice a{signal, "Device A", {.chunkDelay = scenario_chunk_delay}};
  LoopbackDevice b{signal, "Device B"};
};

}  // namespace velmoranth_e2e
