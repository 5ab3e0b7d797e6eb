/*
 * Creates real windows and a real process, then compares what WindowsWindowSystem reports about
 * them with how they were made. The listing test looks each window up by handle, because other
 * programs' windows may be listed too. The foreground test depends on the desktop reacting in its
 * own time, so it polls with pump_until instead of checking once.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "message_pump.hpp"
#include "platform/windows/window_system.hpp"

namespace {

namespace apps = velmoranth_core::apps;
using velmoranth_desktop_lib::platform::windows::WindowsWindowSystem;

// A top-level window of this program, destroyed at the end.
class TestWindow {
 public:
  TestWindow(const wchar_t* title, bool visible) {
    // The static registers the class once per process, on first use. Registering the same name
    // again would fail and leave later windows without a class atom.
    static const ATOM window_class = [] {
      WNDCLASSW description{};
      description.lpfnWndProc = DefWindowProcW;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"VelmoranthTestWindow";
      return RegisterClassW(&description);
    }();
    window_ =
        CreateWindowExW(0, MAKEINTATOM(window_class), title, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0),
                        10, 10, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // A copy would destroy the same window twice.
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow() { DestroyWindow(window_); }

  HWND get() const { return window_; }
  apps::WindowHandle handle() const { return reinterpret_cast<std::uintptr_t>(window_); }

 private:
  HWND window_;
};

// Takes a fresh listing on each call. A window that is not listed gives nullopt, which compares
// unequal to the expected entry and so fails the test.
std::optional<apps::TopLevelWindow> listed(WindowsWindowSystem& windows, apps::WindowHandle window) {
  for (const apps::TopLevelWindow& candidate : windows.top_level_windows()) {
    if (candidate.window == window) return candidate;
  }
  return std::nullopt;
}

using velmoranth_test::pump_until;

TEST(WindowSystem, ListsEveryTopLevelWindowWithWhetherItIsVisibleAndTitled) {
  TestWindow shown(L"Velmoranth test window", true);
  TestWindow hidden(L"Hidden test window", false);
  TestWindow untitled(L"", true);
  TestWindow minimised(L"Minimised test window", true);
  ASSERT_NE(shown.get(), nullptr);
  // Minimising keeps the WS_VISIBLE style, so this window is still expected as visible below.
  ShowWindow(minimised.get(), SW_MINIMIZE);
  WindowsWindowSystem windows;

  EXPECT_EQ(listed(windows, shown.handle()), (apps::TopLevelWindow{shown.handle(), true, true}));
  EXPECT_EQ(listed(windows, hidden.handle()), (apps::TopLevelWindow{hidden.handle(), false, true}));
  EXPECT_EQ(listed(windows, untitled.handle()), (apps::TopLevelWindow{untitled.handle(), true, false}));
  EXPECT_EQ(listed(windows, minimised.handle()), (apps::TopLevelWindow{minimised.handle(), true, true}));
  EXPECT_EQ(windows.program_file_name(shown.handle()), "velmoranth_windows_tests.exe");
  // Handle 0 is no window, so there is no program to name.
  EXPECT_EQ(windows.program_file_name(0), std::nullopt);
}

TEST(WindowSystem, StartedNotepadIsInFrontAndActivatingOurWindowBringsItBack) {
  WindowsWindowSystem windows;
  TestWindow ours(L"Velmoranth test window", true);
  // CreateProcessW may write into its command line, so this has to be a mutable array and not a
  // literal.
  wchar_t command[] = L"notepad.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION notepad{};
  ASSERT_TRUE(
      CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &notepad));
  // Gives the new process up to 60 seconds to get ready for input before the foreground is polled.
  WaitForInputIdle(notepad.hProcess, 60000);

  EXPECT_TRUE(pump_until([&] { return windows.program_file_name(windows.foreground()) == "notepad.exe"; }));
  EXPECT_TRUE(windows.activate(ours.handle(), 0));
  EXPECT_TRUE(pump_until([&] { return windows.foreground() == ours.handle(); }));

  // The checks above are EXPECTs, so a failure still reaches this cleanup and no Notepad stays in
  // front for later tests.
  TerminateProcess(notepad.hProcess, 0);
  WaitForSingleObject(notepad.hProcess, 60000);
  CloseHandle(notepad.hThread);
  CloseHandle(notepad.hProcess);
}

}  // namespace
