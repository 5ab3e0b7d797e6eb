/*
 * Tries to lock one path several times within a single process, following the lock through a move
 * and a release. The outer result tells whether the attempt itself worked, and the optional inside
 * it is empty when the lock is already held.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_lock.hpp"

namespace {

namespace fs = std::filesystem;
using velmoranth_core::platform::try_lock_file;

// Shared by the Linux and the Windows test programs, so the folder comes from the standard library.
TEST(FileLock, OneHolderAtATimeInThisProcessTooUntilTheHolderGoes) {
  const fs::path folder =
      fs::temp_directory_path() / ("file-lock-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path path = folder / "engine.lock";

  auto first = try_lock_file(path);
  ASSERT_TRUE(first) << first.error().full();
  ASSERT_TRUE(first->has_value());
  auto second = try_lock_file(path);
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_FALSE(second->has_value());

  std::optional<velmoranth_core::platform::FileLock> moved = std::move(*first);
  // Moving out of an optional leaves it holding a moved-from FileLock. Destroying that one must
  // not release the lock that now belongs to `moved`.
  first->reset();
  auto while_moved = try_lock_file(path);
  ASSERT_TRUE(while_moved);
  EXPECT_FALSE(while_moved->has_value());

  moved.reset();
  auto third = try_lock_file(path);
  ASSERT_TRUE(third) << third.error().full();
  EXPECT_TRUE(third->has_value());

  // A missing folder is an error, not a lock held elsewhere.
  EXPECT_FALSE(try_lock_file(folder / "missing" / "engine.lock"));
  third->reset();
  fs::remove_all(folder);
}

}  // namespace
