/*
 * Checks opening, appending and sizes of LogFile against real files. A log is rotated without
 * being closed: the live file is renamed over the previous one and a new log is opened under the
 * freed name. Each handle stays with the file it opened, whatever that file is called later.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/durable_file.hpp"
#include "platform/log_file.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;
using velmoranth_core::platform::LogFile;
using velmoranth_core::platform::move_file;
using velmoranth_test::read_file_bytes;
using velmoranth_test::write_file_bytes;

TEST(LogFile, RotatesByRenameWhileTheFileIsOpen) {
  velmoranth_test::ScratchFolder folder;
  const fs::path live = folder.path() / "velmoranth.log";
  const fs::path previous = folder.path() / "velmoranth.1.log";
  // The rename has to replace this file, so its text must not appear in the final content.
  write_file_bytes(previous, "stale\n");

  auto old_handle = LogFile::open(live);
  ASSERT_TRUE(old_handle) << old_handle.error().full();
  ASSERT_TRUE(old_handle->append("first\n"));
  // Another reader sees the lines while the log is open.
  EXPECT_EQ(read_file_bytes(live), "first\n");

  const auto renamed = move_file(live, previous);
  ASSERT_TRUE(renamed) << renamed.error().full();
  auto new_handle = LogFile::open(live);
  ASSERT_TRUE(new_handle) << new_handle.error().full();
  ASSERT_TRUE(new_handle->append("second\n"));
  // The old handle follows the file to its new name.
  ASSERT_TRUE(old_handle->append("late\n"));

  EXPECT_EQ(read_file_bytes(live), "second\n");
  EXPECT_EQ(read_file_bytes(previous), "first\nlate\n");
  ASSERT_TRUE(old_handle->size());
  // "first\n" and "late\n" make 6 + 5 = 11 bytes, all in the renamed file, while the new one holds
  // just the 7 of "second\n".
  EXPECT_EQ(*old_handle->size(), 11u);
  ASSERT_TRUE(new_handle->size());
  EXPECT_EQ(*new_handle->size(), 7u);
}

TEST(LogFile, AppendsToWhatIsThereAndCreatesWhatIsNot) {
  velmoranth_test::ScratchFolder folder;
  const fs::path existing = folder.path() / "existing.log";
  write_file_bytes(existing, "kept\n");
  {
    auto file = LogFile::open(existing);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->append("added\n"));
    ASSERT_TRUE(file->size());
    // The size covers the whole file, the 5 bytes from before the open as well as the 6 appended.
    EXPECT_EQ(*file->size(), 11u);
  }
  EXPECT_EQ(read_file_bytes(existing), "kept\nadded\n");

  const fs::path fresh = folder.path() / "fresh.log";
  {
    auto file = LogFile::open(fresh);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->size());
    EXPECT_EQ(*file->size(), 0u);
  }
  // Opening alone creates the file, since nothing was appended to it.
  EXPECT_TRUE(fs::is_regular_file(fresh));
}

TEST(LogFile, OpenFailsOnAFolderOfThatName) {
  velmoranth_test::ScratchFolder folder;
  fs::create_directory(folder.path() / "velmoranth.log");
  const auto file = LogFile::open(folder.path() / "velmoranth.log");
  // The failure already comes from open, so a caller learns of it before the first append.
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().is_io());
}
