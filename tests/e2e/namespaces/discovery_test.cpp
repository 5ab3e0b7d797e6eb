// Discovery between two processes in two network namespaces, by each source alone.
#include <gtest/gtest.h>

#include "namespaces/network_fixture.hpp"

namespace {

using velmoranth_e2e::expect_clean_exit;
using velmoranth_e2e::expect_mutual_sighting;
using velmoranth_e2e::NetworkScenario;

// Run once per source, the other one off.
class Step1Discovery : public NetworkScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(Step1Discovery, ShowsEachDeviceToTheOtherAtItsAddressAndPort) {
  auto a = start('a', {.discovery = GetParam()});
  auto b = start('b', {.discovery = GetParam()});
  expect_mutual_sighting(*a, *b);
  expect_clean_exit(*a, "A");
  expect_clean_exit(*b, "B");
}

INSTANTIATE_TEST_SUITE_P(OneSourceAlone, Step1Discovery, ::testing::Values("beacons", "mdns"),
                         [](const auto& source) { return std::string(source.param); });

}  // namespace
