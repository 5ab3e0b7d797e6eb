/*
 * Sets up the namespace pair for a test, starts bridges in it and checks what they report. Bridges
 * are driven through their snapshot command, polled until a parsed view satisfies a condition.
 * Bridges a test starts must end before teardown, which removes the namespaces and then verifies
 * that their names are gone.
 */
#include "namespaces/network_fixture.hpp"

#include <sys/wait.h>

#include <algorithm>

namespace velmoranth_e2e {

void NetworkScenario::SetUp() {
  // The skip returns from here with `network` empty. TearDown still runs then, which is why it
  // checks for that.
  if (!NamespacePair::allowed())
    GTEST_SKIP() << "the network-namespace scenario makes namespaces and a veth pair, which needs root";
  network.emplace();
  ASSERT_TRUE(network->ok()) << "could not make the namespaces: " << network->failure();
  std::filesystem::create_directories(outside_dir());
}

void NetworkScenario::TearDown() {
  if (!network) return;
  // Copied because the reset destroys the pair that owns these strings.
  const std::string first = network->first();
  const std::string second = network->second();
  network.reset();
  EXPECT_FALSE(namespace_listed(first)) << first << " was left behind";
  EXPECT_FALSE(namespace_listed(second)) << second << " was left behind";
}

std::filesystem::path NetworkScenario::data_dir(char device) const {
  return folder_.path() / (std::string("device-") + device);
}

std::unique_ptr<BridgeProcess> NetworkScenario::start(char device, const BridgeStart& how) {
  const std::filesystem::path data = data_dir(device);
  // The folder depends only on the device letter, so starting the same device again within a test
  // finds the data of its earlier run.
  std::filesystem::create_directories(data);
  std::vector<std::string> arguments = {
      "--data",     data.string(),   "--listen",    "0.0.0.0",     "--tcp-port",
      "42901",      "--beacon-port", "42900",       "--name",      device == 'a' ? "Device A" : "Device B",
      "--platform", "linux",         "--discovery", how.discovery, "--short-limits"};
  if (how.chunkDelayMs) {
    arguments.push_back("--chunk-delay-ms");
    arguments.push_back(std::to_string(*how.chunkDelayMs));
  }
  // Both devices can use the same ports because each namespace has its own network stack.
  return std::make_unique<BridgeProcess>(device == 'a' ? network->first() : network->second(),
                                         VELMORANTH_E2E_BRIDGE, std::move(arguments), data / "bridge.log");
}

std::optional<SnapshotView> snapshot_when(BridgeProcess& bridge,
                                          const std::function<bool(const SnapshotView&)>& match) {
  const auto answer =
      bridge.poll("snapshot", [&](const std::string& json) { return match(read_snapshot(json)); });
  if (!answer) return std::nullopt;
  // The poll hands back JSON text, so the accepted answer is parsed once more for the caller.
  return read_snapshot(*answer);
}

bool NetworkScenario::step(const std::string& name, const std::function<void()>& body) {
  SCOPED_TRACE(name);
  body();
  // This looks at the whole test so far, so a fatal failure before this step also gives false.
  return !HasFatalFailure();
}

void expect_mutual_sighting(BridgeProcess& a, BridgeProcess& b) {
  const auto own_a = a.call("snapshot");
  const auto own_b = b.call("snapshot");
  // A failed assertion leaves only this function; the calling test goes on unless it checks for
  // fatal failures.
  ASSERT_TRUE(own_a && own_b);
  const std::string id_a = read_snapshot(*own_a).ownId;
  const std::string id_b = read_snapshot(*own_b).ownId;
  const auto seen_by_a = snapshot_when(a, [&](const SnapshotView& view) {
    const auto* row = view.device(id_b);
    // A snapshot without the other device gives a null row, which counts as not seen yet and keeps
    // the poll going.
    return row && row->address == NamespacePair::second_address && row->port == 42901;
  });
  EXPECT_TRUE(seen_by_a) << "A never saw B at " << NamespacePair::second_address << ":42901";
  const auto seen_by_b = snapshot_when(b, [&](const SnapshotView& view) {
    const auto* row = view.device(id_a);
    return row && row->address == NamespacePair::first_address && row->port == 42901;
  });
  EXPECT_TRUE(seen_by_b) << "B never saw A at " << NamespacePair::first_address << ":42901";
}

void expect_clean_exit(BridgeProcess& bridge, const char* who) {
  const auto status = bridge.finish();
  ASSERT_TRUE(status) << who << " did not exit";
  // The value is a raw wait status: on Linux exit code 1 shows as 256, and a death by SIGKILL as
  // 9, which WIFEXITED rejects.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << who << " ended with status " << *status << "\n"
      << bridge.log();
}

bool namespace_listed(const std::string& name) {
  const auto names = listed_namespaces();
  return std::ranges::find(names, name) != names.end();
}

}  // namespace velmoranth_e2e
