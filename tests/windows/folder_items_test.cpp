/*
 * Runs the folder and file functions of the media code on real files in a scratch folder, most of
 * them under a Korean name. Items are read back by kind, size and time, listed, opened and
 * compared by identity, and NewFile is shown to write at offsets and to refuse an existing path.
 * list_folder and open_file_to_read answer in two layers: the outer result fails when the item is
 * missing, and the inner value is empty when it is there but of the wrong kind.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "media/folder_items.hpp"
#include "media/new_file.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmoranth_core::media;
using velmoranth_test::ScratchFolder;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// opened at once. Binary mode keeps the byte counts exact.
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names outside every ANSI code page must open: the backend passes wide paths straight to the system.
const fs::path korean_file = fs::path(L"\uBCF4\uACE0\uC11C.txt");

TEST(WindowsFolderItems, ReadsKindsSizesAndTimesOfTheItemsThemselves) {
  ScratchFolder scratch;
  write_bytes(scratch.path() / korean_file, "12345");
  fs::create_directory(scratch.path() / L"sub");
  // FILE_WRITE_ATTRIBUTES is the access that SetFileTime needs; the content stays untouched.
  const HANDLE file = CreateFileW((scratch.path() / korean_file).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 2023-11-14 22:13:20.250 UTC in 100 ns steps since 1601.
  const ULONGLONG ticks = 116'444'736'000'000'000ull + 1'700'000'000'250ull * 10'000;
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);

  const auto info = read_item_info(scratch.path() / korean_file);
  ASSERT_TRUE(info) << info.error().full();
  EXPECT_EQ(info->kind, ItemKind::File);
  // The stamp is back in Unix milliseconds, and the odd 250 shows that the fraction of a second is
  // not cut off.
  EXPECT_EQ(info->stamp, (FileStamp{.size = 5, .modifiedMs = 1'700'000'000'250}));
  EXPECT_EQ(read_item_info(scratch.path() / L"sub")->kind, ItemKind::Folder);
  EXPECT_FALSE(read_item_info(scratch.path() / L"missing"));

  const auto listed = list_folder(scratch.path());
  ASSERT_TRUE(listed && *listed) << (listed ? "" : listed.error().full());
  std::vector<std::pair<std::wstring, ItemKind>> found;
  for (const auto& item : **listed) found.emplace_back(item.name.wstring(), item.kind);
  // The order of a listing is not fixed, so it is sorted before the comparison; "sub" comes first
  // because 's' is below the Hangul code units.
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::pair<std::wstring, ItemKind>>{{L"sub", ItemKind::Folder},
                                                                   {korean_file.wstring(), ItemKind::File}}));
  const auto not_a_folder = list_folder(scratch.path() / korean_file);
  ASSERT_TRUE(not_a_folder);
  EXPECT_FALSE(*not_a_folder);
  EXPECT_FALSE(list_folder(scratch.path() / L"missing"));
}

TEST(WindowsFolderItems, OpensOnlyRegularFilesForReading) {
  ScratchFolder scratch;
  write_bytes(scratch.path() / korean_file, "abcde");
  fs::create_directory(scratch.path() / L"sub");
  auto opened = open_file_to_read(scratch.path() / korean_file);
  ASSERT_TRUE(opened && *opened) << (opened ? "" : opened.error().full());
  // A buffer of 3 against a file of 5 bytes shows a full read, a short one and then 0 for the end.
  std::vector<std::uint8_t> buffer(3);
  EXPECT_EQ(*(*opened)->read(buffer), 3u);
  EXPECT_EQ(*(*opened)->read(buffer), 2u);
  EXPECT_EQ(*(*opened)->read(buffer), 0u);
  const auto folder = open_file_to_read(scratch.path() / L"sub");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(*folder);
  EXPECT_FALSE(open_file_to_read(scratch.path() / L"missing"));
}

// How packing knows the archive it writes when the folder it walks holds it.
TEST(WindowsFolderItems, AFileOpenedTwiceIsTheSameFileAndAnotherIsNot) {
  ScratchFolder scratch;
  const fs::path path = scratch.path() / korean_file;
  // The new file stays open while the same path is opened again for reading, so its sharing mode
  // must let readers in.
  auto written = velmoranth_core::media::NewFile::create(path);
  ASSERT_TRUE(written) << written.error().full();
  write_bytes(scratch.path() / L"other.txt", "other");
  const auto same = open_file_to_read(path);
  const auto other = open_file_to_read(scratch.path() / L"other.txt");
  ASSERT_TRUE(same && *same && other && *other);
  const auto identity = written->identity();
  ASSERT_TRUE(identity) << identity.error().full();
  EXPECT_EQ((*same)->identity().value(), *identity);
  EXPECT_NE((*other)->identity().value(), *identity);
}

TEST(WindowsNewFile, IsAlwaysANewFile) {
  ScratchFolder scratch;
  const fs::path path = scratch.path() / korean_file;
  auto file = velmoranth_core::media::NewFile::create(path);
  ASSERT_TRUE(file) << file.error().full();
  const std::vector<std::uint8_t> tail = {'x', 'y'};
  const std::vector<std::uint8_t> head = {'a', 'b', 'c', 'd'};
  // The tail goes in first, beyond the end of the empty file, and the head then fills the gap: 4 +
  // 2 bytes make the size of 6.
  ASSERT_TRUE(file->write_at(4, tail));
  ASSERT_TRUE(file->write_at(0, head));
  EXPECT_EQ(file->stamp()->size, 6u);
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_bytes(path), "abcdxy");

  // Creating over an existing path must fail and leave the old content as it was, which the last
  // read confirms.
  const auto again = velmoranth_core::media::NewFile::create(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_code()->value(), ERROR_FILE_EXISTS);
  EXPECT_EQ(read_bytes(path), "abcdxy");
}

}  // namespace
