/*
 * Checks that rename_no_replace gives a file a new name without overwriting another. Its result
 * has three outcomes: true after a move, false when the new name is taken, and an error when the
 * rename fails for another reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/rename_no_replace.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so the comparison with the expected text
// fails.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RenameNoReplace, MovesToAFreeNameAndLeavesATakenOneAsItWas) {
  const fs::path folder = fs::temp_directory_path() / ("rename-no-replace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "partial", std::ios::binary) << "received";
  std::ofstream(folder / "taken", std::ios::binary) << "the user's";

  const auto refused = velmoranth_core::platform::rename_no_replace(folder / "partial", folder / "taken");
  ASSERT_TRUE(refused) << refused.error().full();
  // The refusal is a value, not an error, and both files must keep their content.
  EXPECT_FALSE(*refused);
  EXPECT_EQ(contents(folder / "taken"), "the user's");
  EXPECT_EQ(contents(folder / "partial"), "received");

  const auto moved = velmoranth_core::platform::rename_no_replace(folder / "partial", folder / "free");
  ASSERT_TRUE(moved) << moved.error().full();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(contents(folder / "free"), "received");
  EXPECT_FALSE(fs::exists(folder / "partial"));

  // This tests the result itself, not the value in it: a missing source is an error.
  EXPECT_FALSE(velmoranth_core::platform::rename_no_replace(folder / "gone", folder / "other"));
  fs::remove_all(folder);
}

}  // namespace
