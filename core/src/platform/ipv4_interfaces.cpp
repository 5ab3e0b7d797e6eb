/*
 * Filters one listed address and derives its broadcast address from the prefix.
 */
#include "platform/ipv4_interfaces.hpp"

namespace velmoranth_core::platform {

std::optional<Ipv4Interface> usable_ipv4_interface(Ipv4 address, std::optional<unsigned> prefix) {
  if ((address >> 24) == 127 || (address >> 16) == 0xA9FE) return std::nullopt;
  Ipv4Interface entry;
  entry.address = address;
  if (prefix && *prefix <= 32) {
    entry.prefix = static_cast<std::uint8_t>(*prefix);
    const Ipv4 host_bits = *prefix == 0 ? ~Ipv4{0} : (Ipv4{1} << (32 - *prefix)) - 1;
    entry.broadcast = address | host_bits;
  }
  return entry;
}

}  // namespace velmoranth_core::platform
