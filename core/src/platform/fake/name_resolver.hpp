#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/name_resolver.hpp"

namespace velmoranth_core::platform::fake {

// Host names answered from a map, for tests. A name the map lacks fails like an unknown host.
class FakeNameResolver final : public NameResolver {
 public:
  struct Lookup {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const Lookup&, const Lookup&) = default;
  };

  // The answer for `host`: its addresses, or the resolver's error.
  void answer(std::string host, util::Result<std::vector<ResolvedAddress>> answer);

  util::Result<std::vector<ResolvedAddress>> resolve(std::string_view host, std::uint16_t port) override;

  std::vector<Lookup> lookups() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, util::Result<std::vector<ResolvedAddress>>, std::less<>> answers_;
  std::vector<Lookup> lookups_;
};

// Addresses for fake answers.
ResolvedAddress resolved_v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
ResolvedAddress resolved_v6(std::array<std::uint8_t, 16> bytes, std::uint32_t scope = 0);

}  // namespace velmoranth_core::platform::fake
