/*
 * Walks the system's interface list and keeps the IPv4 entries that usable_ipv4_interface accepts.
 * A failed listing gives an empty vector, just as having no usable interface does.
 */
#include "platform/ipv4_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <bit>

namespace velmoranth_core::platform {

std::vector<Ipv4Interface> local_ipv4_interfaces() {
  std::vector<Ipv4Interface> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const Ipv4 address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    std::optional<unsigned> prefix;
    if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
      const Ipv4 mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
      prefix = static_cast<unsigned>(std::countl_one(mask));
    }
    if (auto usable = usable_ipv4_interface(address, prefix)) interfaces.push_back(*usable);
  }
  freeifaddrs(list);
  return interfaces;
}

}  // namespace velmoranth_core::platform
