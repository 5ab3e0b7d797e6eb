#include <unistd.h>

#include <array>

#include "platform/host_name.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::platform {

std::optional<std::string> dns_host_name() {
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  // The kernel takes any bytes as a host name; the name ends up in records that must be UTF-8.
  std::string name = util::utf8_lossy(buffer.data());
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace velmoranth_core::platform
