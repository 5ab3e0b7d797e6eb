#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform::windows {

// Writes all of `bytes` to the open file, in pieces that one WriteFile call can take. Errors carry `what`
// as context.
util::Status write_all(HANDLE file, std::string_view bytes, const std::string& what);

}  // namespace velmoranth_core::platform::windows
