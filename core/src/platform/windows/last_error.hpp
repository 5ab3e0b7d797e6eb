#pragma once

#include <windows.h>

#include <system_error>

#include "util/result.hpp"

namespace velmoranth_core::platform::windows {

// The failure of the call `what` that just failed, from GetLastError, with the system's text for it.
inline util::Error last_error(const char* what) {
  return util::Error::from_os(std::error_code(static_cast<int>(GetLastError()), std::system_category()))
      .context(what);
}

}  // namespace velmoranth_core::platform::windows
