#pragma once

// The addresses of a resolver's answer list, shared by the getaddrinfo and GetAddrInfoW backends: both
// lists have the same shape.

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#endif

#include "platform/name_resolver.hpp"

namespace velmoranth_core::platform {

// IPv4 and IPv6 entries in list order; entries of other families are skipped.
template <typename AddrInfo>
std::vector<ResolvedAddress> resolved_addresses(const AddrInfo* list) {
  std::vector<ResolvedAddress> addresses;
  for (const AddrInfo* at = list; at != nullptr; at = at->ai_next) {
    ResolvedAddress address;
    if (at->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
      std::memcpy(address.bytes.data(), &v4->sin_addr, 4);
    } else if (at->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
      address.family = ResolvedAddress::Family::V6;
      std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
      address.scope = v6->sin6_scope_id;
    } else {
      continue;
    }
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace velmoranth_core::platform
