#include "platform/os_version_text.hpp"

#include <windows.h>

#include <array>
#include <vector>

namespace velmoranth_core::platform {

namespace {

// Closes a handle when it goes out of scope.
struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE value) : handle(value) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
  }
};

// The command interpreter by its full path in the system folder: a bare "cmd" would be looked up in the
// current folder and the search path first, where anyone could place a program of that name.
std::optional<std::wstring> command_interpreter_path() {
  std::vector<wchar_t> folder(MAX_PATH);
  UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size()) return std::nullopt;
  return std::wstring(folder.data(), length) + L"\\cmd.exe";
}

OwnedHandle open_null_device() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return OwnedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::optional<OsVersionText> os_version_text() {
  const auto program = command_interpreter_path();
  if (!program) return std::nullopt;

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle output_read;
  OwnedHandle output_write;
  if (!CreatePipe(&output_read.handle, &output_write.handle, &inherit, 0)) return std::nullopt;
  if (!SetHandleInformation(output_read.handle, HANDLE_FLAG_INHERIT, 0)) return std::nullopt;
  // Standard input reads as empty and standard error is not looked at, so both go to the null device;
  // that also spares a second pipe that would have to be drained alongside the first.
  OwnedHandle null_device = open_null_device();
  if (null_device.handle == INVALID_HANDLE_VALUE) return std::nullopt;

  // Only these two handles reach the child, not whatever else of ours happens to be inheritable.
  std::array<HANDLE, 2> inherited{null_device.handle, output_write.handle};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return std::nullopt;
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } list_guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 sizeof(HANDLE) * inherited.size(), nullptr, nullptr)) {
    return std::nullopt;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.handle;
  startup.StartupInfo.hStdOutput = output_write.handle;
  startup.StartupInfo.hStdError = null_device.handle;
  startup.lpAttributeList = attributes;

  std::wstring command_line = L"\"" + *program + L"\" /c ver";
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &process)) {
    return std::nullopt;
  }
  OwnedHandle process_handle(process.hProcess);
  OwnedHandle thread_handle(process.hThread);
  // Our copy of the write end must go, or the pipe never reports its end.
  output_write.reset();
  null_device.reset();

  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(output_read.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::nullopt;
    }
    if (got == 0) break;
    output.append(buffer.data(), got);
  }
  if (WaitForSingleObject(process_handle.handle, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  return OsVersionText{OsVersionText::Form::CommandInterpreterVer, std::move(output)};
}

}  // namespace velmoranth_core::platform
