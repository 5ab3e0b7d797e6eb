/*
 * Answers window queries straight from Win32, converting between HWND and the numeric handle at
 * the edge, with 0 for no window. Finding a window's program goes from window to process id,
 * process handle, image path and file name, and a break anywhere in that chain gives nothing.
 */
#include "platform/windows/window_system.hpp"

#include <windows.h>

#include <array>
#include <string_view>

#include "platform/windows/wide_text.hpp"

namespace velmoranth_desktop_lib::platform::windows {

namespace apps = velmoranth_core::apps;

namespace {

HWND as_hwnd(apps::WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

apps::WindowHandle as_handle(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

// Closes a process handle when it goes.
struct ProcessHandle {
  HANDLE handle;
  // A copy of this struct would close the same handle twice, so it stays one local.
  ~ProcessHandle() { CloseHandle(handle); }
};

// EnumWindows passes the vector's address through as `list`. Returning TRUE keeps the enumeration
// going.
BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<apps::TopLevelWindow>*>(list)->push_back(
      {as_handle(window), IsWindowVisible(window) != FALSE, GetWindowTextLengthW(window) > 0});
  return TRUE;
}

}  // namespace

apps::WindowHandle WindowsWindowSystem::foreground() { return as_handle(GetForegroundWindow()); }

std::optional<std::string> WindowsWindowSystem::program_file_name(apps::WindowHandle window) {
  if (window == 0) return std::nullopt;
  DWORD process_id = 0;
  GetWindowThreadProcessId(as_hwnd(window), &process_id);
  if (process_id == 0) return std::nullopt;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return std::nullopt;
  const ProcessHandle closing{process};
  std::array<wchar_t, 1024> path;
  // Goes in as the buffer's capacity and comes back as the units written without the zero, so only
  // that part of the uninitialised array is read.
  DWORD length = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return std::nullopt;
  const std::string utf8 =
      velmoranth_core::platform::windows::utf8_from_wide(std::wstring_view(path.data(), length));
  // C:\Tools\app.exe gives app.exe; a path without a separator is kept whole.
  const std::size_t separator = utf8.find_last_of("\\/");
  std::string file_name = separator == std::string::npos ? utf8 : utf8.substr(separator + 1);
  if (file_name.empty()) return std::nullopt;
  return file_name;
}

std::vector<apps::TopLevelWindow> WindowsWindowSystem::top_level_windows() {
  std::vector<apps::TopLevelWindow> windows;
  // The call returns only after the last callback, so the address of a local is valid throughout.
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool WindowsWindowSystem::activate(apps::WindowHandle window, std::uint32_t) {
  return window != 0 && SetForegroundWindow(as_hwnd(window)) != FALSE;
}

}  // namespace velmoranth_desktop_lib::platform::windows
