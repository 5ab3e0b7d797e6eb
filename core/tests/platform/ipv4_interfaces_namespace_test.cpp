#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ipv4_interfaces.hpp"

using namespace velmoranth_core::platform;

namespace {

std::string dotted(Ipv4 address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string describe(const Ipv4Interface& entry) {
  return dotted(entry.address) + "/" + std::to_string(entry.prefix) + " " +
         (entry.broadcast ? dotted(*entry.broadcast) : "none");
}

// A network namespace of our own, entered by this (child) process only; without the right to make one
// (no root, no user namespaces) there is nothing to test against.
bool enter_private_network() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  return true;
}

constexpr int exit_skip = 77;
constexpr int exit_setup_failed = 78;

}  // namespace

// The list comes from the kernel in its own order, loopback and link-local addresses left out, whatever
// interface carries them.
TEST(Ipv4InterfacesNamespace, ListsTheKernelsAddressesInOrder) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    if (!enter_private_network()) _exit(exit_skip);
    const char* setup =
        "ip link set lo up && ip link add vm0 type veth peer name vm1 && "
        "ip addr add 10.1.2.3/24 dev vm0 && ip addr add 169.254.7.7/16 dev vm0 && "
        "ip addr add 127.5.5.5/8 dev vm0 && ip addr add 172.16.0.2/12 dev vm0 && "
        "ip addr add 192.168.5.9/32 dev vm0";
    if (std::system(setup) != 0) _exit(exit_setup_failed);
    std::string text;
    for (const Ipv4Interface& entry : local_ipv4_interfaces()) text += describe(entry) + "\n";
    const bool written = write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == exit_skip) GTEST_SKIP() << "no network namespace can be made here";
  ASSERT_NE(WEXITSTATUS(status), exit_setup_failed) << "the ip command could not set up the namespace";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output,
            "10.1.2.3/24 10.1.2.255\n"
            "172.16.0.2/12 172.31.255.255\n"
            "192.168.5.9/32 192.168.5.9\n");
}
