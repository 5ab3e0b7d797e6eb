#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/app_data_folder.hpp"

using velmoranth_core::platform::app_data_folder;

// The roaming application-data folder is the one APPDATA names in a fresh profile; the local one
// (LOCALAPPDATA) would be the wrong folder.
TEST(AppDataFolder, IsTheIdentifierInTheRoamingApplicationDataFolder) {
  const auto folder = app_data_folder("dev.velmoranth.desktop");
  ASSERT_TRUE(folder.ok()) << folder.error().full();
  EXPECT_TRUE(folder->is_absolute()) << folder->string();

  wchar_t roaming[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", roaming, MAX_PATH), 0u);
  const std::wstring expected = (std::filesystem::path(roaming) / L"dev.velmoranth.desktop").wstring();
  EXPECT_EQ(CompareStringOrdinal(folder->c_str(), -1, expected.c_str(), -1, TRUE), CSTR_EQUAL)
      << folder->string() << " vs " << std::filesystem::path(expected).string();

  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  EXPECT_NE(CompareStringOrdinal(roaming, -1, local, -1, TRUE), CSTR_EQUAL);
}
