/*
 * Gives a virtual interface known addresses in a private network namespace and compares what
 * local_ipv4_interfaces lists there with the expected text. The work runs in a child process, so
 * the test program keeps its own namespace. The list comes back as the child's output, while its
 * exit code separates a skip or a failed setup from a finished run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ipv4_interfaces.hpp"
#include "support/child_process.hpp"

using namespace velmoranth_core::platform;
using namespace velmoranth_test;

namespace {

// The first number sits in the highest byte, so 0x0A010203 becomes 10.1.2.3. Shifts bind tighter
// than &, which is why the masks need no parentheses.
std::string dotted(Ipv4 address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string describe(const Ipv4Interface& entry) {
  return dotted(entry.address) + "/" + std::to_string(entry.prefix) + " " +
         (entry.broadcast ? dotted(*entry.broadcast) : "none");
}

}  // namespace

// The list comes from the kernel in its own order, loopback and link-local addresses left out, whatever
// interface carries them.
TEST(Ipv4InterfacesNamespace, ListsTheKernelsAddressesInOrder) {
  const auto child = run_in_child([](std::string& output) {
    if (!enter_private_namespaces(CLONE_NEWNET)) return child_skip;
    const char* setup =
        "ip link set lo up && ip link add vm0 type veth peer name vm1 && "
        "ip addr add 10.1.2.3/24 dev vm0 && ip addr add 169.254.7.7/16 dev vm0 && "
        "ip addr add 127.5.5.5/8 dev vm0 && ip addr add 172.16.0.2/12 dev vm0 && "
        "ip addr add 192.168.5.9/32 dev vm0";
    if (std::system(setup) != 0) return child_setup_failed;
    for (const Ipv4Interface& entry : local_ipv4_interfaces()) output += describe(entry) + "\n";
    return 0;
  });
  if (child.exit_code == child_skip) GTEST_SKIP() << "no network namespace can be made here";
  ASSERT_NE(child.exit_code, child_setup_failed) << "the ip command could not set up the namespace";
  ASSERT_EQ(child.exit_code, 0);
  EXPECT_EQ(child.output,
            "10.1.2.3/24 10.1.2.255\n"
            "172.16.0.2/12 172.31.255.255\n"
            "192.168.5.9/32 192.168.5.9\n");
}
