/*
 * Looks up the system's text for an error code, trims its end and returns it as UTF-8.
 */
#include "platform/windows/system_message.hpp"

#include "util/utf8.hpp"

namespace velmoranth_core::platform::windows {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
  // the cast; LocalFree must release it once copied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "OS error " + std::to_string(code);
  std::u16string units(buffer, buffer + length);
  LocalFree(buffer);
  while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' ')) {
    units.pop_back();
  }
  return util::utf8_from_utf16(units);
}

}  // namespace velmoranth_core::platform::windows
