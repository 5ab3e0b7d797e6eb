/*
 * Pins down which texts parse as a version and how two versions rank. The comparison tests turn
 * their texts into versions through one helper, so they depend on the parser accepting them, and
 * then look at the sign of the comparison result.
 */
#include <gtest/gtest.h>

#include "updater/semantic_version.hpp"

namespace velmoranth_desktop_lib::updater {
namespace {

// A text that does not parse records a failure without stopping the test, and a default version
// stands in for it.
SemanticVersion version(std::string_view text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, ReadsOnlyWellFormedVersions) {
  // 18446744073709551615 is 2^64 - 1, the largest major number accepted; the bad list holds that
  // number plus one. A numeric pre-release identifier may be longer than 64 bits.
  for (const char* good :
       {"0.1.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
        "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+0001",
        "18446744073709551615.0.0", "1.0.0-99999999999999999999999"}) {
    EXPECT_TRUE(parse_semantic_version(good).has_value()) << good;
  }
  for (const char* bad : {"",
                          "1",
                          "1.2",
                          "1.2.3.4",
                          "v1.2.3",
                          "01.2.3",
                          "1.02.3",
                          "1.2.03",
                          "1.2.3-",
                          "1.2.3+",
                          "1.2.3-01",
                          "1.2.3-a..b",
                          "1.2.3-a_b",
                          "1.2.3+a..b",
                          " 1.2.3",
                          "1.2.3 ",
                          "-1.2.3",
                          "1.2.-3",
                          "18446744073709551616.0.0",
                          "1.2.3-é",
                          "1.2.a"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

TEST(SemanticVersion, OrdersByPrecedence) {
  const char* ascending[] = {
      "0.1.0",      "0.1.1",        "0.2.0",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.9.0",      "1.10.0",       "2.0.0"};
  // Each neighbouring pair is compared both ways round, so a comparison that ignores the argument
  // order fails.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(compare_versions(version(ascending[i]), version(ascending[i + 1])) < 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_versions(version(ascending[i + 1]), version(ascending[i])) > 0);
  }
}

TEST(SemanticVersion, IgnoresBuildMetadataAndComparesLongNumbersExactly) {
  EXPECT_TRUE(compare_versions(version("1.0.0+a"), version("1.0.0+b.2")) == 0);
  EXPECT_TRUE(compare_versions(version("1.0.0-rc.1+x"), version("1.0.0-rc.1")) == 0);
  // Compared as text, the number starting with 9 would rank higher; the longer number must win.
  EXPECT_TRUE(
      compare_versions(version("1.0.0-99999999999999999999"), version("1.0.0-100000000000000000000")) < 0);
  // A numeric identifier ranks below one with letters, however large it is.
  EXPECT_TRUE(compare_versions(version("1.0.0-99999999999999999999"), version("1.0.0-a")) < 0);
  EXPECT_TRUE(compare_versions(version("18446744073709551614.0.0"), version("18446744073709551615.0.0")) < 0);
}

}  // namespace
}  // namespace velmoranth_desktop_lib::updater
