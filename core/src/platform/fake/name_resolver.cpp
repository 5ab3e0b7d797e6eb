/*
 * Serves lookups from prepared answers and logs them under the same mutex, so a test can set
 * answers, run its code and then compare the log.
 */
#include "platform/fake/name_resolver.hpp"

namespace velmoranth_core::platform::fake {

void FakeNameResolver::answer(std::string host, util::Result<std::vector<ResolvedAddress>> answer) {
  std::lock_guard lock(mutex_);
  // A second answer for the same host replaces the first; plain insert would keep the old one.
  answers_.insert_or_assign(std::move(host), std::move(answer));
}

util::Result<std::vector<ResolvedAddress>> FakeNameResolver::resolve(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // Logged before the search, so failed lookups appear too; the port is recorded but does not
  // affect the answer.
  lookups_.push_back(Lookup{std::string(host), port});
  const auto found = answers_.find(host);
  if (found == answers_.end()) return util::Error(util::ErrorKind::Other, "Name or service not known");
  return found->second;
}

std::vector<FakeNameResolver::Lookup> FakeNameResolver::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

ResolvedAddress resolved_v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  ResolvedAddress address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

ResolvedAddress resolved_v6(std::array<std::uint8_t, 16> bytes, std::uint32_t scope) {
  return ResolvedAddress{.family = ResolvedAddress::Family::V6, .bytes = bytes, .scope = scope};
}

}  // namespace velmoranth_core::platform::fake
