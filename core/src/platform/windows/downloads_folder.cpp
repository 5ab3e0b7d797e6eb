#include "platform/downloads_folder.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace velmoranth_core::platform {

std::optional<std::filesystem::path> downloads_folder() {
  PWSTR text = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &text);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && text != nullptr && *text != L'\0') folder = std::filesystem::path(text);
  // The text is ours to release whether or not the call succeeded.
  CoTaskMemFree(text);
  return folder;
}

}  // namespace velmoranth_core::platform
