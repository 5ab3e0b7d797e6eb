#include <unistd.h>

#include <array>

#include "platform/host_name.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::platform {

std::optional<std::string> dns_host_name() {
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  // The kernel takes any bytes as a host name; one that is not UTF-8 cannot name the device.
  std::string name(buffer.data());
  if (name.empty() || !util::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace velmoranth_core::platform
