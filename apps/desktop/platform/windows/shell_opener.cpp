#include "platform/windows/shell_opener.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include "platform/existing_path.hpp"
#include "platform/windows/system_message.hpp"

namespace velmoranth_desktop_lib::platform::windows {

using velmoranth_core::platform::windows::system_message;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

namespace {

// COM for the current thread during one call, unless the thread already has it (in whatever mode).
class ComScope {
 public:
  ComScope()
      : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_;
};

Error system_error(DWORD code) {
  const ErrorKind kind =
      code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ErrorKind::NotFound : ErrorKind::Other;
  return Error::io(kind, system_message(code));
}

Status shell_execute(const wchar_t* verb, const std::filesystem::path& path) {
  ComScope com;
  const std::wstring file = path.wstring();
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof(request);
  // No message box of the shell's: the failure comes back to the caller as text.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = verb;
  request.lpFile = file.c_str();
  request.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) return system_error(GetLastError());
  return {};
}

}  // namespace

Status ShellOpener::open(const std::filesystem::path& path) { return shell_execute(nullptr, path); }

Status ShellOpener::open_package(const std::filesystem::path& package) {
  return shell_execute(nullptr, package);
}

Status ShellOpener::open_folder(const std::filesystem::path& folder) {
  return shell_execute(L"open", folder);
}

Status ShellOpener::reveal(const std::filesystem::path& file) {
  auto absolute = absolute_path(file);
  if (!absolute) return std::move(absolute).error();
  const std::wstring target = absolute->wstring();
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return system_error(GetLastError());
  ComScope com;
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(target.c_str());
  if (item == nullptr) return system_error(ERROR_FILE_NOT_FOUND);
  const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
  if (SUCCEEDED(shown)) return {};
  // Without Explorer's window list (another shell, or none running) the folder still opens, as on Linux
  // without a file manager on the bus.
  return open_folder(absolute->parent_path());
}

}  // namespace velmoranth_desktop_lib::platform::windows
