/*
 * Checks the orders given by the sort keys for devices, applications and folder entries, and by
 * the in-place sort for IPv4 addresses. The device and application tests go through small helpers
 * that sort a copy with the stable sort and return what tells the elements apart, so elements with
 * equal keys show whether their input order survived.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/ordering.hpp"

using namespace velmoranth_core::util;

namespace {

// Stand-ins for the records that bind these keys.
struct Row {
  std::string tag;
  bool paired;
  bool online;
  std::string name;
};

// Returns tags rather than names, because two rows may have names that yield the same key, and the
// tag still shows which one came first.
std::vector<std::string> device_order(std::vector<Row> rows) {
  stable_sort_by_key(rows, [](const Row& row) { return device_order_key(row.paired, row.online, row.name); });
  std::vector<std::string> tags;
  for (const auto& row : rows) tags.push_back(row.tag);
  return tags;
}

std::vector<std::string> app_order(std::vector<std::string> names) {
  stable_sort_by_key(names, [](const std::string& name) { return app_order_key(name); });
  return names;
}

std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

}  // namespace

TEST(Ordering, DevicesGoPairedThenOnlineThenByLowerCasedName) {
  struct Case {
    std::vector<Row> rows;
    std::vector<std::string> order;
  };
  // "Laptop" and "laptop" share one key, so they appear in both input orders and must keep each.
  // The lower-cased umlaut starts with byte 0xC3 and so follows the "a" (0x61) of "arger".
  const Case cases[] = {
      {{{"unpaired-online", false, true, "a"}, {"paired-offline", true, false, "z"}},
       {"paired-offline", "unpaired-online"}},
      {{{"zeta", true, true, "zeta"}, {"Alpha", true, true, "Alpha"}}, {"Alpha", "zeta"}},
      {{{"first", true, false, "Laptop"}, {"second", true, false, "laptop"}}, {"first", "second"}},
      {{{"second", true, false, "laptop"}, {"first", true, false, "Laptop"}}, {"second", "first"}},
      {{{"umlaut", false, false, "\xc3\x84rger"}, {"plain", false, false, "arger"}}, {"plain", "umlaut"}},
      {{{"b", false, false, "b"}, {"offline", true, false, "a"}, {"online", true, true, "c"}},
       {"online", "offline", "b"}},
      {{{"ab", true, true, "ab"}, {"a", true, true, "a"}}, {"a", "ab"}},
      {{{"only", false, false, "x"}}, {"only"}},
      {{}, {}},
  };
  for (const auto& [rows, order] : cases) EXPECT_EQ(device_order(rows), order);
}

TEST(Ordering, DeviceKeysCompareTheWholeLowerCasedName) {
  // The capital sigma that ends a word lower-cases to the final sigma, which sorts before the medial one.
  EXPECT_EQ(device_order_key(true, true, "\xce\x9f\xce\xa3").lower_name, "\xce\xbf\xcf\x82");
  EXPECT_LT(device_order_key(true, true, "\xce\x9f\xce\xa3"),
            device_order_key(true, true, "\xce\xbf\xcf\x83"));
  EXPECT_EQ(device_order_key(false, true, "X").lower_name, "x");
}

TEST(Ordering, AppsGoByLowerCasedNameOnly) {
  // By raw bytes "Word" would lead, as "W" is 0x57 and "n" is 0x6E; lower-cased, "w" is 0x77 and
  // follows.
  EXPECT_EQ(app_order({"Word", "notepad"}), (std::vector<std::string>{"notepad", "Word"}));
  EXPECT_EQ(app_order({"Code", "code", "CODE"}), (std::vector<std::string>{"Code", "code", "CODE"}));
  EXPECT_EQ(app_order({}), std::vector<std::string>{});
}

TEST(Ordering, PrivateAddressesComeFirstThenByValue) {
  std::vector<std::uint32_t> addresses = {ipv4(192, 168, 0, 5), ipv4(10, 0, 0, 2), ipv4(8, 8, 8, 8),
                                          ipv4(172, 20, 1, 1), ipv4(172, 32, 0, 1)};
  sort_ipv4_private_first(addresses);
  EXPECT_EQ(addresses,
            (std::vector<std::uint32_t>{ipv4(10, 0, 0, 2), ipv4(172, 20, 1, 1), ipv4(192, 168, 0, 5),
                                        ipv4(8, 8, 8, 8), ipv4(172, 32, 0, 1)}));

  const std::pair<std::uint32_t, bool> edges[] = {
      {ipv4(10, 255, 255, 255), true}, {ipv4(11, 0, 0, 0), false},      {ipv4(172, 15, 255, 255), false},
      {ipv4(172, 16, 0, 0), true},     {ipv4(172, 31, 255, 255), true}, {ipv4(192, 168, 255, 1), true},
      {ipv4(192, 169, 0, 1), false},   {ipv4(168, 192, 0, 1), false},   {ipv4(100, 64, 0, 1), false},
  };
  for (const auto& [address, is_private] : edges) EXPECT_EQ(is_private_ipv4(address), is_private) << address;

  std::vector<std::uint32_t> one = {ipv4(8, 8, 8, 8)};
  sort_ipv4_private_first(one);
  EXPECT_EQ(one, std::vector<std::uint32_t>{ipv4(8, 8, 8, 8)});
}

TEST(Ordering, FolderEntriesGoByTheirBytes) {
  std::vector<std::string> names = {"b.txt", "B.txt", "a.txt", "A", "ab", "a", "\xc3\xa4", "z"};
  // Views compare bytes as unsigned values, so capitals precede small letters and 0xC3 follows "z"
  // (0x7A).
  stable_sort_by_key(names, [](const std::string& name) { return std::string_view(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B.txt", "a", "a.txt", "ab", "b.txt", "z", "\xc3\xa4"}));
}
