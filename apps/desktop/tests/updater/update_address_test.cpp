/*
 * Checks three steps an updater address goes through: filling in placeholders, deciding whether it
 * may be requested, and deriving a file name for the downloaded package. Each test runs a table of
 * texts through these functions without any network traffic. Whether plain HTTP to a loopback
 * address is allowed is the caller's choice, passed as a flag, so the same address appears both as
 * allowed and as refused.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "updater/update_address.hpp"

namespace velmoranth_desktop_lib::updater {
namespace {

const BuildTarget linux_deb{"linux", "x86_64", "deb"};

TEST(FillPlaceholders, FillsPlainAndPercentEncodedForms) {
  struct Case {
    const char* address;
    const char* expected;
  };
  // Names that are not known and braces that are not closed as a pair stay as they are. In
  // {{{{arch}}}} the innermost pair is filled, which leaves the outer braces around x86_64.
  const Case cases[] = {
      {"https://u.example/velmoranth/updates/latest.json",
       "https://u.example/velmoranth/updates/latest.json"},
      {"https://u.example/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}",
       "https://u.example/linux/x86_64/deb?v=0.1.0"},
      {"https://u.example/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D",
       "https://u.example/linux-x86_64/0.1.0"},
      {"https://u.example/{{unknown}}/{{arch}/{arch}}/{{{{arch}}}}",
       "https://u.example/{{unknown}}/{{arch}/{arch}}/{{x86_64}}"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(fill_placeholders(address, linux_deb, "0.1.0"), expected) << address;
  }
}

TEST(RequestAddress, AllowsHttpsAndPlainHttpOnlyToLoopbackIpAddressesWhereAllowed) {
  const std::vector<const char*> loopback_http = {"http://127.0.0.1:8080/x", "http://127.5.6.7/x",
                                                  "http://[::1]:9000/x"};
  for (const char* allowed : {"https://u.example/latest.json", "https://127.0.0.1/x"}) {
    EXPECT_TRUE(check_request_address(allowed, "address", false).ok()) << allowed;
  }
  for (const char* allowed : loopback_http) {
    EXPECT_TRUE(check_request_address(allowed, "address", true).ok()) << allowed;
    EXPECT_TRUE(is_plain_loopback_address(allowed)) << allowed;
  }
  std::vector<std::pair<const char*, bool>> refused = {{"http://u.example/latest.json", true},
                                                       {"http://localhost:8080/x", true},
                                                       {"http://10.0.0.1/x", true},
                                                       {"http://[::ffff:10.0.0.1]/x", true},
                                                       {"ftp://127.0.0.1/x", true},
                                                       {"file:///etc/passwd", true},
                                                       {"127.0.0.1/x", true},
                                                       {"", true},
                                                       {"https://", true}};
  // The addresses accepted above must be refused once the flag is off.
  for (const char* address : loopback_http) refused.emplace_back(address, false);
  for (const auto& [address, plain_loopback_allowed] : refused) {
    const UpdateStatus status =
        check_request_address(address, "update package address", plain_loopback_allowed);
    // Stops here on success, because the next lines read the error.
    ASSERT_FALSE(status.ok()) << address;
    EXPECT_EQ(status.error().kind, UpdateErrorKind::Other);
    EXPECT_TRUE(status.error().description.starts_with("update package address"))
        << status.error().description;
    // Rows with the flag off are real loopback addresses, so this check would not hold for them.
    if (plain_loopback_allowed) {
      EXPECT_FALSE(is_plain_loopback_address(address)) << address;
    }
  }
}

TEST(PackageFileName, IsTheLastPathSegmentMadeSafe) {
  struct Case {
    const char* url;
    const char* expected;
  };
  // The query and fragment are dropped, and escapes are decoded before the last segment is taken,
  // so ..%2F..%2Fevil.deb gives evil.deb. A colon, tab or zero byte becomes an underscore, while
  // the malformed escape %zz is kept. An empty segment or .. falls back to a fixed name.
  const Case cases[] = {
      {"https://u.example/releases/velmoranth_0.2.0_amd64.deb", "velmoranth_0.2.0_amd64.deb"},
      {"https://u.example/releases/velmoranth%20setup.deb?token=abc#part", "velmoranth setup.deb"},
      {"https://u.example/releases/..%2F..%2Fevil.deb", "evil.deb"},
      {"https://u.example/releases/a%3Ab%09.deb", "a_b_.deb"},
      {"https://u.example/releases/a%00%zz.deb", "a_%zz.deb"},
      {"https://u.example/releases/", "velmoranth-update"},
      {"https://u.example", "velmoranth-update"},
      {"https://u.example/releases/..", "velmoranth-update"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(package_file_name(url), expected) << url;
}

}  // namespace
}  // namespace velmoranth_desktop_lib::updater
