#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/name_resolver.hpp"
#include "platform/resolved_addresses.hpp"

namespace velmoranth_core::platform {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string resolver_error(int code, int saved_errno) {
  if (code == EAI_SYSTEM) return std::strerror(saved_errno);
  return gai_strerror(code);
}

}  // namespace

util::Result<std::vector<ResolvedAddress>> SystemNameResolver::resolve(std::string_view host,
                                                                        std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string name(host);
  const std::string service = std::to_string(port);
  const int code = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  const int saved_errno = errno;
  if (code != 0) return util::Error(util::ErrorKind::Other, resolver_error(code, saved_errno));
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  return resolved_addresses(list.get());
}

}  // namespace velmoranth_core::platform
