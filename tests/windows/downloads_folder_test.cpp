#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/downloads_folder.hpp"

using velmoranth_core::platform::downloads_folder;

// A fresh profile keeps its Downloads folder directly in the user's profile folder; another known folder
// (Documents, Desktop) would land elsewhere.
TEST(DownloadsFolder, IsTheProfilesDownloadsFolder) {
  const auto folder = downloads_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->is_absolute()) << folder->string();

  wchar_t profile[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
  const std::wstring expected = (std::filesystem::path(profile) / L"Downloads").wstring();
  EXPECT_EQ(CompareStringOrdinal(folder->c_str(), -1, expected.c_str(), -1, TRUE), CSTR_EQUAL)
      << folder->string() << " vs " << std::filesystem::path(expected).string();
}
