/*
 * Builds sort keys in which a preferred property becomes a false flag, because false sorts before
 * true.
 */
#include "util/ordering.hpp"

#include "util/unicode.hpp"

namespace velmoranth_core::util {

DeviceOrderKey device_order_key(bool paired, bool online, std::string_view name) {
  return DeviceOrderKey{!paired, !online, to_lower(name)};
}

std::string app_order_key(std::string_view name) { return to_lower(name); }

bool is_private_ipv4(std::uint32_t address) {
  const std::uint32_t first = address >> 24;
  const std::uint32_t second = (address >> 16) & 0xFF;
  return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

void sort_ipv4_private_first(std::vector<std::uint32_t>& addresses) {
  stable_sort_by_key(addresses,
                     [](std::uint32_t address) { return std::pair(!is_private_ipv4(address), address); });
}

}  // namespace velmoranth_core::util
