/*
 * Asks the shell for the user's roaming application data folder and appends the identifier to it
 * as UTF-16.
 */
#include "platform/app_data_folder.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>

#include "platform/windows/wide_text.hpp"

namespace velmoranth_core::platform {

util::Result<std::filesystem::path> app_data_folder(std::string_view identifier) {
  PWSTR text = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &text);
  std::filesystem::path folder;
  if (SUCCEEDED(result) && text != nullptr) folder = std::filesystem::path(text);
  // The text is ours to release whether or not the call succeeded.
  CoTaskMemFree(text);
  if (FAILED(result)) {
    // HRESULT_CODE keeps the low 16 bits: 0x80070005 becomes 5, the system's access denied.
    return util::Error::from_os(std::error_code(HRESULT_CODE(result), std::system_category()))
        .context("the roaming application data folder cannot be determined");
  }
  // Catches a success with null or empty text, which would otherwise yield a relative path of the
  // identifier alone.
  if (folder.empty()) {
    return util::Error(util::ErrorKind::NotFound, "the roaming application data folder is empty");
  }
  return folder / windows::wide_from_utf8(identifier);
}

}  // namespace velmoranth_core::platform
