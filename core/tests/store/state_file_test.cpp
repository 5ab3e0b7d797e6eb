#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "store/state_file.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core::store;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;

namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace

TEST(StateFile, SiblingNames) {
  EXPECT_EQ(temp_path_of("/d/config.json"), "/d/config.json.tmp");
  EXPECT_EQ(bad_path_of("/d/history.json"), "/d/history.json.bad");
}

TEST(StateFile, ReplacesTheFileOwnerOnlyAndLeavesNoTemporary) {
  ScratchFolder folder;
  const auto path = folder.path() / "outbox.json";
  // Leftovers of an earlier run with loose rights must not pass them on.
  std::ofstream(path) << "old";
  std::ofstream(temp_path_of(path)) << "half-written and much longer than the new content";
  ::chmod(path.c_str(), 0644);
  ::chmod(temp_path_of(path).c_str(), 0666);

  ASSERT_TRUE(write_state_file(path, "{}").ok());
  EXPECT_EQ(read_file_bytes(path), "{}");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(std::filesystem::exists(temp_path_of(path)));
}

TEST(StateFile, MovedAsideCopiesAreOwnerOnly) {
  ScratchFolder folder;
  const auto path = folder.path() / "config.json";
  std::ofstream(path) << "not json";
  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(load_state_file(path, [](const auto&) -> velmoranth_core::util::Status { return {}; }));
  EXPECT_EQ(mode_of(bad_path_of(path)), 0600u);
}

TEST(StateFile, ADecoderRefusalCountsAsAParseFailure) {
  ScratchFolder folder;
  const auto path = folder.path() / "config.json";
  std::ofstream(path) << "{}";
  EXPECT_FALSE(load_state_file(path, [](const auto&) -> velmoranth_core::util::Status {
    return velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::InvalidData, "no");
  }));
  EXPECT_EQ(read_file_bytes(bad_path_of(path)), "{}");
  std::ofstream(path) << "{}";
  EXPECT_TRUE(load_state_file(path, [](const auto&) -> velmoranth_core::util::Status { return {}; }));
  EXPECT_TRUE(std::filesystem::exists(path));
}
