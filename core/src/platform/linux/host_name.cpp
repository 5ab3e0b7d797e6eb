#include <unistd.h>

#include <array>

#include "platform/host_name.hpp"

namespace velmoranth_core::platform {

std::optional<std::string> dns_host_name() {
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace velmoranth_core::platform
