// The Windows opener under Wine: folders and Explorer's selection through the real shell (Wine's test
// prefix has no Explorer window list, so reveal takes its folder fallback here), the system's text for a
// missing file, and a file opened through an association this test registers for its own extension,
// whose program copies the opened file to a marker.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/windows/shell_opener.hpp"
#include "platform/windows/system_message.hpp"
#include "support/scratch_folder.hpp"

using velmoranth_desktop_lib::platform::windows::ShellOpener;
using velmoranth_core::platform::windows::system_message;
using velmoranth_test::ScratchFolder;

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void set_default_value(const std::wstring& key, const std::wstring& value) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                            nullptr),
            ERROR_SUCCESS);
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

// An association of the machine (Wine looks up classes there), removed again when the test ends.
class TestAssociation {
 public:
  TestAssociation(const std::wstring& extension, const std::wstring& command) : extension_(extension) {
    set_default_value(extension_, prog_id);
    set_default_value(std::wstring(prog_id) + L"\\shell\\open\\command", command);
  }
  ~TestAssociation() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, extension_.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, prog_id);
  }

 private:
  static constexpr const wchar_t* prog_id = L"Velmoranth.TestDocument";
  std::wstring extension_;
};

TEST(ShellOpener, OpensFoldersAndSelectsFilesInExplorer) {
  ScratchFolder scratch;
  const auto file = scratch.path() / L"with space.txt";
  std::ofstream(file) << "text";
  ShellOpener opener;
  const auto folder = opener.open_folder(scratch.path());
  EXPECT_TRUE(folder) << folder.error().outer();
  const auto revealed = opener.reveal(file);
  EXPECT_TRUE(revealed) << revealed.error().outer();
}

TEST(ShellOpener, MissingFileFailsWithTheSystemsText) {
  ScratchFolder scratch;
  const auto missing = scratch.path() / L"gone.txt";
  ShellOpener opener;
  const auto opened = opener.open(missing);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().outer(), system_message(ERROR_FILE_NOT_FOUND));
  const auto revealed = opener.reveal(missing);
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error().outer(), system_message(ERROR_FILE_NOT_FOUND));
}

TEST(ShellOpener, OpensAFileWithItsAssociatedProgram) {
  ScratchFolder scratch;
  const auto document = scratch.path() / L"opened document.velmoranthtest";
  const auto marker = scratch.path() / L"marker.txt";
  std::ofstream(document) << "opened by its association";
  wchar_t system_folder[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const TestAssociation association(
      L".velmoranthtest",
      L"\"" + std::wstring(system_folder) + L"\\cmd.exe\" /c copy \"%1\" \"" + marker.wstring() + L"\"");

  const auto opened = ShellOpener().open(document);
  ASSERT_TRUE(opened) << opened.error().outer();
  // The program runs on its own; the limit only guards against a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_file(marker).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_file(marker), "opened by its association");
}

}  // namespace
