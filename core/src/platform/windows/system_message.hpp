#pragma once

#include <windows.h>

#include <string>

namespace velmoranth_core::platform::windows {

// The system's own text for an error code or HRESULT (FormatMessageW), without its line break; "OS error N"
// when the system has none.
std::string system_message(DWORD code);

}  // namespace velmoranth_core::platform::windows
