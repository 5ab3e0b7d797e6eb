// Discovery between two processes in two network namespaces, by each source alone.
#include <gtest/gtest.h>

#include "namespaces/network_fixture.hpp"

namespace {

using velmoranth_e2e::expect_clean_exit;
using velmoranth_e2e::expect_mutual_sighting;
using velmoranth_e2e::NetworkScenario;

using Step1Discovery = NetworkScenario;

TEST_F(Step1Discovery, BeaconsAloneShowEachDeviceToTheOther) {
  auto a = start('a', {.discovery = "beacons"});
  auto b = start('b', {.discovery = "beacons"});
  expect_mutual_sighting(*a, *b);
  expect_clean_exit(*a, "A");
  expect_clean_exit(*b, "B");
}

TEST_F(Step1Discovery, MulticastDnsAloneShowsEachDeviceToTheOther) {
  auto a = start('a', {.discovery = "mdns"});
  auto b = start('b', {.discovery = "mdns"});
  expect_mutual_sighting(*a, *b);
  expect_clean_exit(*a, "A");
  expect_clean_exit(*b, "B");
}

}  // namespace
