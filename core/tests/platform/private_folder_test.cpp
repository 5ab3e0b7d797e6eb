// Runs against the backend of the system it is built for: Linux natively, Windows under Wine.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/private_folder.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;
using velmoranth_core::platform::create_private_folder;
using velmoranth_test::write_file_bytes;

TEST(PrivateFolder, CreatesEveryMissingParentAndFailsBelowAFile) {
  velmoranth_test::ScratchFolder folder;
  const fs::path nested = folder.path() / "data" / "app" / "logs";
  ASSERT_TRUE(create_private_folder(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  // A second call over existing folders is fine.
  EXPECT_TRUE(create_private_folder(nested));

  write_file_bytes(folder.path() / "plain", "x");
  EXPECT_FALSE(create_private_folder(folder.path() / "plain" / "logs"));
  EXPECT_FALSE(create_private_folder(folder.path() / "plain"));
}

#ifndef _WIN32

namespace {

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace

TEST(PrivateFolder, IsOwnerOnlyWhenMadeAndWhenFoundLooserButOurs) {
  velmoranth_test::ScratchFolder folder;
  const fs::path parent = folder.path() / "share";
  const fs::path data = parent / "app";
  ASSERT_TRUE(create_private_folder(data));
  EXPECT_EQ(mode_of(parent), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);

  // A folder left open to others by an earlier run is narrowed; its parent is not ours to change.
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  ASSERT_TRUE(create_private_folder(data));
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(parent), 0755u);

  // Reached through a link, the folder itself is narrowed.
  ASSERT_EQ(::chmod(data.c_str(), 0750), 0);
  fs::create_directory_symlink(data, folder.path() / "link");
  ASSERT_TRUE(create_private_folder(folder.path() / "link"));
  EXPECT_EQ(mode_of(data), 0700u);
}

TEST(PrivateFolder, LeavesAFolderOfAnotherUserAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  velmoranth_test::ScratchFolder folder;
  const fs::path shared = folder.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(create_private_folder(shared));
  EXPECT_EQ(mode_of(shared), 0755u);
}

#endif
