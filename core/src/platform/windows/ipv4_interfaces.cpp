#include "platform/ipv4_interfaces.hpp"

// Winsock must come before the adapter declarations.
#include <winsock2.h>

#include <iphlpapi.h>

#include <memory>

namespace velmoranth_core::platform {

std::vector<Ipv4Interface> local_ipv4_interfaces() {
  constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<Ipv4Interface> interfaces;
  // The adapter list can grow between the size query and the read, so the size is asked again a few times.
  ULONG size = 16 * 1024;
  std::unique_ptr<unsigned char[]> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<unsigned char[]>(size);
    result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  if (result != NO_ERROR) return interfaces;

  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* socket_address = unicast->Address.lpSockaddr;
      if (socket_address == nullptr || socket_address->sa_family != AF_INET) continue;
      const Ipv4 address = ntohl(reinterpret_cast<const sockaddr_in*>(socket_address)->sin_addr.s_addr);
      if (auto usable = usable_ipv4_interface(address, unicast->OnLinkPrefixLength))
        interfaces.push_back(*usable);
    }
  }
  return interfaces;
}

}  // namespace velmoranth_core::platform
