#include <windows.h>

#include <string>

#include "engine/named_thread.hpp"

namespace velmoranth_core::engine {

void name_current_thread(const std::string& name) {
  // Looked up at run time: the call exists from Windows 10 1607 on, and the toolchain's headers lack it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
  if (found == nullptr) return;
  // Through void(*)(): the one function pointer type that converts to every other without a warning.
  const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(found));
  // Thread names are plain ASCII words.
  const std::wstring wide(name.begin(), name.end());
  static_cast<void>(set_description(::GetCurrentThread(), wide.c_str()));
}

}  // namespace velmoranth_core::engine
