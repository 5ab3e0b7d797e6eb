/*
 * Turns a host name and port into a list of IPv4 and IPv6 addresses through getaddrinfo. The
 * addresses keep the order in which the resolver gave them, and entries of other families are
 * skipped.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/name_resolver.hpp"

namespace velmoranth_core::platform {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string resolver_error(int code, int saved_errno) {
  // EAI_SYSTEM only says that the real cause is in errno.
  if (code == EAI_SYSTEM) return std::strerror(saved_errno);
  return gai_strerror(code);
}

}  // namespace

util::Result<std::vector<ResolvedAddress>> SystemNameResolver::resolve(std::string_view host,
                                                                        std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // With no socket type set, the same address would be listed once for each type, such as stream
  // and datagram.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // A string_view need not end in a zero byte, which getaddrinfo relies on.
  const std::string name(host);
  const std::string service = std::to_string(port);
  const int code = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  // Saved at once, before a later call can change errno.
  const int saved_errno = errno;
  if (code != 0) return util::Error(util::ErrorKind::Other, resolver_error(code, saved_errno));
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  std::vector<ResolvedAddress> addresses;
  for (const addrinfo* at = list.get(); at != nullptr; at = at->ai_next) {
    ResolvedAddress address;
    if (at->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
      // The bytes stay in network order; an IPv4 address fills just the first 4.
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
