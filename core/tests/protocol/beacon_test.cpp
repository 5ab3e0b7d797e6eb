/*
 * Pins the exact JSON of the hello message and the discovery beacon, both built from one device
 * identity, and the rules for reading a beacon back. Encoding is compared byte for byte, so member
 * order and the absence of an unset label matter. Decoding is checked for what it tolerates and
 * for the exact error text. The last test covers the separate decision whether a decoded beacon is
 * acted on.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/beacon.hpp"
#include "protocol/hello.hpp"
#include "protocol/plain.hpp"

using namespace velmoranth_core::protocol;

namespace {

const DeviceIdentity with_os{
    .id = "X", .name = "Desk", .platform = "windows", .port = 42901, .os = "Windows 11"};
// An empty optional here, not an empty string: the tests below expect the member to be left out
// altogether.
const DeviceIdentity without_os{.id = "X", .name = "Desk", .platform = "windows", .port = 42901, .os = {}};

}  // namespace

TEST(Hello, CarriesTheIdentityVersionOneAndBothCapabilities) {
  EXPECT_EQ(
      encode_plain(Plain{hello_message(with_os)}),
      R"({"type":"hello","v":1,"id":"X","name":"Desk","platform":"windows","port":42901,"os":"Windows 11",)"
      R"("caps":["resume","history"]})");
  EXPECT_EQ(encode_plain(Plain{hello_message(without_os)}),
            R"({"type":"hello","v":1,"id":"X","name":"Desk","platform":"windows","port":42901,)"
            R"("caps":["resume","history"]})");
}

TEST(Beacon, IsBuiltFromTheIdentityAndWrittenInDeclaredOrder) {
  const Beacon beacon = make_beacon(with_os);
  EXPECT_EQ(
      encode_beacon(beacon),
      R"({"app":"velmoranth","v":1,"id":"X","name":"Desk","platform":"windows","port":42901,"os":"Windows 11"})");
  // The round trip shows that decoding restores each field, the label included, and not merely
  // that it succeeds.
  const auto decoded = decode_beacon(encode_beacon(beacon));
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(*decoded == beacon);

  // Without a label the record ends with "port": no "os" member, not even null.
  const Beacon bare = make_beacon(without_os);
  EXPECT_EQ(encode_beacon(bare),
            R"({"app":"velmoranth","v":1,"id":"X","name":"Desk","platform":"windows","port":42901})");
  EXPECT_TRUE(*decode_beacon(encode_beacon(bare)) == bare);
}

TEST(Beacon, DecodesLenientFormsAndRefusesBrokenOnes) {
  // Version 2 is used on purpose, as decoding must keep a version other than the one make_beacon
  // writes.
  const Beacon expected{
      .app = "velmoranth", .v = 2, .id = "Y", .name = "N", .platform = "p", .port = 7, .os = {}};
  // Member order, a null label, surrounding whitespace and unknown members are tolerated. The
  // unknown "x" may even repeat with another type, while a repeated known member such as "app" is
  // refused further down.
  for (
      const std::string_view json : {
          R"({"port":7,"platform":"p","name":"N","id":"Y","v":2,"app":"velmoranth"})",
          R"({"app":"velmoranth","v":2,"id":"Y","name":"N","platform":"p","port":7,"os":null,"x":[],"x":{}})",
          " {\"app\":\"velmoranth\",\"v\":2,\"id\":\"Y\",\"name\":\"N\",\"platform\":\"p\",\"port\":7}\n",
      }) {
    const auto decoded = decode_beacon(json);
    ASSERT_TRUE(decoded.ok()) << json << ": " << decoded.error().full();
    EXPECT_TRUE(*decoded == expected) << json;
  }

  // Columns count from 1 and point to where the problem is noticed. A missing field shows only at
  // the closing brace, column 61 in the first case; a repeated key is caught at its own closing
  // quote, column 25; a bad number at its last digit.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"app":"velmoranth","v":1,"id":"Y","name":"N","platform":"p"})",
       "missing field `port` at line 1 column 61"},
      {R"({"v":1})", "missing field `app` at line 1 column 7"},
      {R"({"app":"velmoranth","app":"velmoranth"})", "duplicate field `app` at line 1 column 25"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {R"({"v":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"app":1})", "invalid type: integer `1`, expected a string at line 1 column 8"},
      {R"({"app":"velmoranth"},)", "trailing characters at line 1 column 21"},
  };
  for (const auto& [json, text] : refused) {
    const auto decoded = decode_beacon(json);
    ASSERT_FALSE(decoded.ok()) << json;
    EXPECT_EQ(decoded.error().full(), text) << json;
  }
}

// The word is compared whole: other case, a trailing space or a missing last letter all fail. The
// version plays no part, and a beacon carrying our own id is turned away.
TEST(Beacon, AcceptanceNeedsTheExactApplicationWordAndAnotherDevice) {
  const struct {
    std::string_view app;
    std::string_view id;
    std::uint32_t v;
    bool accepted;
  } cases[] = {
      {"velmoranth", "peer", 1, true},  {"velmoranth", "peer", 2, true},  // any version
      {"velmoranth", "peer", 0, true},  {"velmoranth", "self", 1, false},  {"Velmoranth", "peer", 1, false},
      {"VELMORANTH", "peer", 1, false}, {"velmoranth ", "peer", 1, false}, {"velmorant", "peer", 1, false},
      {"", "peer", 1, false},
  };
  for (const auto& c : cases) {
    const Beacon beacon{.app = std::string(c.app),
                        .v = c.v,
                        .id = std::string(c.id),
                        .name = "N",
                        .platform = "p",
                        .port = 1,
                        .os = {}};
    EXPECT_EQ(beacon_accepted(beacon, "self"), c.accepted) << c.app << " " << c.id << " " << c.v;
  }
}
