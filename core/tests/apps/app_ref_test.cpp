/*
 * Checks how file names turn into AppRef values and how the window list is built from them, with a
 * FakeWindowSystem filled window by window in place of a desktop. An AppRef pairs a lower-cased id
 * with a name that keeps its case, and both the lookup of one window and the list return such
 * pairs. A window whose program is unknown gives nothing in either.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/app_ref.hpp"
#include "apps/fake/fake_window_system.hpp"
#include "apps/window_list.hpp"

namespace {

namespace vm = velmoranth_core;
using vm::apps::fake::FakeWindowSystem;
using vm::store::AppRef;

TEST(AppRef, IdIsTheLowerCasedFileNameAndNameDropsOnlyAnExactExeSuffix) {
  struct Case {
    const char* file_name;
    std::optional<AppRef> expected;
  };
  // The suffix leaves the name only when spelled .exe or .EXE: tool.Exe keeps it, and
  // archive.exe.EXE loses just the last one. A stray 0xFF byte becomes U+FFFD (EF BF BD) in id and
  // name alike.
  const Case cases[] = {
      {"Notepad.EXE", AppRef{"notepad.exe", "Notepad"}},
      {"Code.exe", AppRef{"code.exe", "Code"}},
      {"tool.Exe", AppRef{"tool.exe", "tool.Exe"}},
      {"xmessage", AppRef{"xmessage", "xmessage"}},
      {"archive.exe.EXE", AppRef{"archive.exe.exe", "archive.exe"}},
      // Full lower-casing: the dotted capital I becomes i and a combining dot.
      {"\xC4\xB0", AppRef{"i\xCC\x87", "\xC4\xB0"}},
      {"a\xFF"
       "b.exe",
       AppRef{"a\xEF\xBF\xBD"
              "b.exe",
              "a\xEF\xBF\xBD"
              "b"}},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vm::apps::app_ref_of_file_name(c.file_name), c.expected) << c.file_name;
}

TEST(AppRef, WindowExeNameAsksTheWindowSystemForTheProgram) {
  FakeWindowSystem windows;
  const auto known = windows.add_window("Code.exe");
  const auto unknown = windows.add_window(std::nullopt);
  EXPECT_EQ(vm::apps::window_exe_name(windows, known), (AppRef{"code.exe", "Code"}));
  EXPECT_EQ(vm::apps::window_exe_name(windows, unknown), std::nullopt);
  EXPECT_EQ(vm::apps::window_exe_name(windows, 0), std::nullopt);
}

// Nine windows go in and three come out. The hidden one, the untitled one, this program's own,
// both spellings of explorer.exe and the one without a program drop out. Code.exe, added first and
// last, appears twice, so the list is neither sorted nor merged.
TEST(WindowList, ListsVisibleTitledWindowsOfOtherProgramsInOrderKeepingDuplicates) {
  FakeWindowSystem windows;
  windows.add_window("Code.exe");
  windows.add_window("Hidden.exe", /*visible=*/false);
  windows.add_window("Untitled.exe", /*visible=*/true, /*titled=*/false);
  windows.add_window(vm::apps::own_program_id());
  windows.add_window("explorer.exe");
  windows.add_window("EXPLORER.EXE");
  windows.add_window(std::nullopt);
  windows.add_window("Notepad.EXE");
  windows.add_window("Code.exe");

  EXPECT_EQ(vm::apps::list_window_apps(windows),
            (std::vector<AppRef>{{"code.exe", "Code"}, {"notepad.exe", "Notepad"}, {"code.exe", "Code"}}));
}

// The expected id is the name of the test executable, so renaming that binary means changing it
// here too.
TEST(WindowList, OwnProgramIsThisTestProgram) { EXPECT_EQ(vm::apps::own_program_id(), "apps_tests"); }

}  // namespace
