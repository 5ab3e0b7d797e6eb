/*
 * Resolves a host through GetAddrInfoW, starting Winsock on first use, and copies the answer list
 * into our own address values before freeing it. Failures carry the system's message for the code.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/name_resolver.hpp"
#include "platform/resolved_addresses.hpp"
#include "platform/windows/system_message.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmoranth_core::platform {

namespace {

struct AddrInfoFree {
  void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};

// Winsock must be started once in the process before its first call; it stays started.
int start_winsock() {
  // Initialised once even when threads race here. A failed start is remembered too, so later calls
  // return the same code without trying again.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

}  // namespace

util::Result<std::vector<ResolvedAddress>> SystemNameResolver::resolve(std::string_view host,
                                                                        std::uint16_t port) {
  if (const int failure = start_winsock(); failure != 0)
    return util::Error(util::ErrorKind::Other, windows::system_message(static_cast<DWORD>(failure)));
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the same address could be listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  // The service is the port in digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* found = nullptr;
  const std::wstring name = windows::wide_from_utf8(host);
  const std::wstring service = std::to_wstring(port);
  const int code = GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found);
  if (code != 0) return util::Error(util::ErrorKind::Other, windows::system_message(static_cast<DWORD>(code)));
  const std::unique_ptr<ADDRINFOW, AddrInfoFree> list(found);
  return resolved_addresses(list.get());
}

}  // namespace velmoranth_core::platform
