#pragma once

// Name resolution: a host name and a port to the addresses the system's resolver gives for them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::platform {

struct ResolvedAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  // Network order; an IPv4 address fills the first four bytes.
  std::array<std::uint8_t, 16> bytes{};
  // The IPv6 zone (interface index); 0 for none.
  std::uint32_t scope = 0;

  friend bool operator==(const ResolvedAddress&, const ResolvedAddress&) = default;
};

class NameResolver {
 public:
  virtual ~NameResolver() = default;

  // Every address of `host` for a TCP connection to `port`, in the resolver's order, or the resolver's own
  // error text. Blocks: call it from the blocking pool.
  virtual util::Result<std::vector<ResolvedAddress>> resolve(std::string_view host, std::uint16_t port) = 0;
};

// getaddrinfo on Linux, GetAddrInfoW on Windows.
class SystemNameResolver final : public NameResolver {
 public:
  util::Result<std::vector<ResolvedAddress>> resolve(std::string_view host, std::uint16_t port) override;
};

}  // namespace velmoranth_core::platform
