#pragma once

// The network-namespace scenario: device A in one namespace, device B in the other, each a headless
// command bridge with the default ports, real beacons and multicast DNS. Skipped, saying why, when the test
// does not run as root; the namespaces go when the test ends, whatever it met.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "namespaces/bridge_process.hpp"
#include "namespaces/namespace_pair.hpp"
#include "namespaces/snapshot_view.hpp"
#include "support/scratch_folder.hpp"

namespace velmoranth_e2e {

struct BridgeStart {
  // "on", "beacons" or "mdns".
  std::string discovery = "on";
  std::optional<int> chunkDelayMs = std::nullopt;
};

class NetworkScenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts device A ('a') or B ('b') in its namespace, on its own folders (kept across restarts).
  std::unique_ptr<BridgeProcess> start(char device, const BridgeStart& how = {});
  std::filesystem::path data_dir(char device) const;
  std::filesystem::path outside_dir() const { return folder_.path() / "outside"; }

  // Runs one step; its failures carry `name`. False when the step failed fatally, so the later ones,
  // which build on it, are not tried.
  bool step(const std::string& name, const std::function<void()>& body);

  std::optional<NamespacePair> network;

 private:
  velmoranth_test::ScratchFolder folder_;
};

// The snapshot of `bridge` once `match` accepts it; nothing when no snapshot did within the step limit.
std::optional<SnapshotView> snapshot_when(BridgeProcess& bridge,
                                          const std::function<bool(const SnapshotView&)>& match);

// Each bridge shows the other's row at the other's veth address and the default port.
void expect_mutual_sighting(BridgeProcess& a, BridgeProcess& b);

// The bridge ends with code 0 once its input closes.
void expect_clean_exit(BridgeProcess& bridge, const char* who);

// Whether `ip netns list` shows `name`.
bool namespace_listed(const std::string& name);

}  // namespace velmoranth_e2e
