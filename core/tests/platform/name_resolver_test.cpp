#include <gtest/gtest.h>

#include <algorithm>

#include "platform/name_resolver.hpp"

namespace {

using velmoranth_core::platform::ResolvedAddress;
using velmoranth_core::platform::SystemNameResolver;

// "localhost" is answered from the hosts file: nothing leaves the machine.
TEST(SystemNameResolver, LocalhostGivesTheIpv4LoopbackAddress) {
  SystemNameResolver resolver;
  const auto found = resolver.resolve("localhost", 42901);
  ASSERT_TRUE(found) << found.error().full();
  ResolvedAddress loopback;
  loopback.bytes[0] = 127;
  loopback.bytes[3] = 1;
  EXPECT_NE(std::find(found->begin(), found->end(), loopback), found->end());
}

}  // namespace
