#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/host_name.hpp"
#include "support/child_process.hpp"

using namespace velmoranth_test;

// The kernel takes any bytes as a host name, and the name becomes the default device name that records
// carry: a name that is not UTF-8 gives none, so that the device is called "Desktop", not "caf\uFFFD-pc".
TEST(HostNameNamespace, IsTheKernelsNameWhenItIsUtf8AndNoneOtherwise) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"desk-01", "desk-01"},
      {"\xed\x95\x9c-pc", "\xed\x95\x9c-pc"},
      {"caf\xe9-pc", "(none)"},
      {"\xff\xfe", "(none)"},
  };
  for (const auto& [kernel_name, expected] : cases) {
    const auto child = run_in_child([kernel_name](std::string& output) {
      if (!enter_private_namespaces(CLONE_NEWUTS)) return child_skip;
      if (sethostname(kernel_name.data(), kernel_name.size()) != 0) return child_setup_failed;
      output = velmoranth_core::platform::dns_host_name().value_or("(none)");
      return 0;
    });
    if (child.exit_code == child_skip) GTEST_SKIP() << "no host name namespace can be made here";
    ASSERT_EQ(child.exit_code, 0) << kernel_name;
    EXPECT_EQ(child.output, expected) << kernel_name;
  }
}
