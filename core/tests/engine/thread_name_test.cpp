/*
 * Checks that name_current_thread gives the calling thread a name which the operating system then
 * reports back to current_thread_name.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "engine/named_thread.hpp"

namespace {

std::string current_thread_name() {
#ifdef _WIN32
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time; where kernel32 lacks the function, the name comes back empty.
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (found == nullptr) return {};
  const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(found));
  PWSTR description = nullptr;
  if (FAILED(get_description(::GetCurrentThread(), &description))) return {};
  std::string name;
  for (const wchar_t* c = description; *c != 0; ++c) name += static_cast<char>(*c);
  ::LocalFree(description);
  return name;
#else
  // Linux allows 15 characters and a terminating zero, which "clipboard-watch" fills exactly.
  char buffer[16] = {};
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
#endif
}

TEST(ThreadName, NamesTheCallingThread) {
  std::string seen;
  // A short-lived thread keeps the runner's own name unchanged, and join() orders the write to
  // seen before the check.
  std::thread([&] {
    velmoranth_core::engine::name_current_thread("clipboard-watch");
    seen = current_thread_name();
  }).join();
  EXPECT_EQ(seen, "clipboard-watch");
}

}  // namespace
