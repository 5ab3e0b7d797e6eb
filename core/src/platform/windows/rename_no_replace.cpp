#include "platform/rename_no_replace.hpp"

#include <windows.h>

#include <system_error>

#include "platform/path_text.hpp"

namespace velmoranth_core::platform {

util::Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails for a taken name instead of replacing the file;
  // write-through returns only once the move is on the disk.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return util::Error::from_os(std::error_code(static_cast<int>(code), std::system_category()))
      .context("rename " + path_text(from));
}

}  // namespace velmoranth_core::platform
