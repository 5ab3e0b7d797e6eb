#pragma once

// The fixed orders of the lists the user sees and of the entries packed from a folder. Each is a stable sort
// by a key; keys compare field by field with <, a false flag before a true one, texts byte by byte (so UTF-8
// texts in code-point order, a proper prefix first). Records bind their fields to these keys.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoranth_core::util {

// Reorders `items` by the key `key_of` gives each, computed once per element; equal keys keep their order.
template <typename T, typename KeyOf>
void stable_sort_by_key(std::vector<T>& items, KeyOf key_of) {
  if (items.size() < 2) return;
  using Key = std::invoke_result_t<KeyOf&, const T&>;
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keyed.emplace_back(std::invoke(key_of, std::as_const(items[i])), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
  items = std::move(sorted);
}

// Device rows: paired before unpaired, then online before offline, then by the lower-cased name.
struct DeviceOrderKey {
  bool unpaired = false;
  bool offline = false;
  std::string lower_name;

  auto operator<=>(const DeviceOrderKey&) const = default;
};

DeviceOrderKey device_order_key(bool paired, bool online, std::string_view name);

// Applications: by the lower-cased name.
std::string app_order_key(std::string_view name);

// 10/8, 172.16/12 and 192.168/16, for an address whose first octet is the most significant byte.
bool is_private_ipv4(std::uint32_t address);

// Addresses: private ones first, then by value.
void sort_ipv4_private_first(std::vector<std::uint32_t>& addresses);

// Folder entries sort with their names' bytes (UTF-8, not UTF-16 units) as the key, without case folding:
// std::string and std::string_view already compare as unsigned bytes.

}  // namespace velmoranth_core::util
