#include "commands/app_list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmoranth_test {
namespace {

using velmoranth_core::store::AppRef;
using velmoranth_desktop_lib::commands::distinct_apps_by_name;

TEST(DistinctAppsByName, SortsByLowerCasedNameStablyAndListsEachProgramOnce) {
  struct Case {
    std::vector<AppRef> windows;
    std::vector<AppRef> listed;
  } cases[] = {
      {{}, {}},
      {{{"notepad.exe", "notepad"}, {"code.exe", "Code"}, {"notepad.exe", "notepad"}, {"notepad.exe", "notepad"}},
       {{"code.exe", "Code"}, {"notepad.exe", "notepad"}}},
      // Equal lower-cased names keep the system's order; different ids under one name both stay.
      {{{"b.exe", "Tool"}, {"a.exe", "tool"}, {"b.exe", "Tool"}},
       {{"b.exe", "Tool"}, {"a.exe", "tool"}, {"b.exe", "Tool"}}},
      // Lower-casing is full Unicode, compared as UTF-8 bytes: "É" sorts as "é", after every ASCII letter.
      {{{"e.exe", "Éditeur"}, {"z.exe", "zip"}, {"a.exe", "Atlas"}},
       {{"a.exe", "Atlas"}, {"z.exe", "zip"}, {"e.exe", "Éditeur"}}},
  };
  for (const auto& [windows, listed] : cases) {
    EXPECT_EQ(distinct_apps_by_name(windows), listed);
  }
}

}  // namespace
}  // namespace velmoranth_test
