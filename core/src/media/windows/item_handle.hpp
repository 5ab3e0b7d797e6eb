#pragma once

#include <windows.h>

#include <filesystem>

#include "media/folder_items.hpp"
#include "media/owned_handle.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media::windows {

inline HANDLE native(const OwnedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// The error of the last failed call on `path`, with "<what> <path>" as context.
util::Error last_error(const char* what, const std::filesystem::path& path);

// Kind, size and last-write time of the item behind an open handle.
util::Result<ItemInfo> item_info(HANDLE handle, const std::filesystem::path& path);

}  // namespace velmoranth_core::media::windows
