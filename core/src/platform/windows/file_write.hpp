#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform::windows {

// The handle value of a file object (NewFile, LogFile) that holds no handle.
inline const std::intptr_t closed_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

inline HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Writes all of `bytes` to the open file, in pieces that one WriteFile call can take. Errors carry `what`
// as context.
util::Status write_all(HANDLE file, std::string_view bytes, const std::string& what);

// The error of the call on `path` that just failed, from GetLastError, with "<what> <path>" as context. A
// missing file or folder has the kind NotFound.
util::Error last_file_error(const char* what, const std::filesystem::path& path);

}  // namespace velmoranth_core::platform::windows
