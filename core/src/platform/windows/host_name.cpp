#include <windows.h>

#include <vector>

#include "platform/host_name.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmoranth_core::platform {

std::optional<std::string> dns_host_name() {
  DWORD length = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &length);
  if (length == 0) return std::nullopt;
  std::vector<wchar_t> buffer(length + 1);
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &length)) return std::nullopt;
  std::string name = windows::utf8_from_wide(std::wstring_view(buffer.data(), length));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace velmoranth_core::platform
