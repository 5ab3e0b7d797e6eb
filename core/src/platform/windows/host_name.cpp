/*
 * Gives the computer's physical DNS host name as UTF-8, or nothing when the call fails or the name
 * is empty or invalid UTF-16.
 */
#include <windows.h>

#include <vector>

#include "platform/host_name.hpp"
#include "platform/windows/wide_text.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::platform {

std::optional<std::string> dns_host_name() {
  DWORD length = 0;
  // Expected to fail: without a buffer it just reports the size needed.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &length);
  if (length == 0) return std::nullopt;
  std::vector<wchar_t> buffer(length + 1);
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &length)) return std::nullopt;
  // On success the length excludes the terminator.
  const std::wstring_view wide(buffer.data(), length);
  if (wide.empty() || !util::is_valid_utf16(std::u16string(wide.begin(), wide.end()))) return std::nullopt;
  return windows::utf8_from_wide(wide);
}

}  // namespace velmoranth_core::platform
