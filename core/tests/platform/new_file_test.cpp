// Runs against the backend of the system it is built for: Linux natively, Windows under Wine.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/new_file.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;
using velmoranth_core::platform::create_new_file;
using velmoranth_core::platform::NewFile;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;
using velmoranth_test::write_file_bytes;

TEST(NewFile, WritesAFileOfItsOwn) {
  ScratchFolder folder;
  const fs::path path = folder.path() / "photo.jpg.vmpart";
  auto created = create_new_file(path);
  ASSERT_TRUE(created) << created.error().full();
  NewFile file = std::move(created).value();
  EXPECT_EQ(file.path(), path);
  ASSERT_TRUE(file.write("first piece, "));
  ASSERT_TRUE(file.write(std::string("\0\r\n", 3)));
  ASSERT_TRUE(file.flush());
  ASSERT_TRUE(file.close());
  EXPECT_EQ(read_file_bytes(path), std::string("first piece, \0\r\n", 16));
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(NewFile, RefusesANameThatIsTaken) {
  ScratchFolder folder;
  write_file_bytes(folder.path() / "earlier", "an earlier file");
  fs::create_directory(folder.path() / "folder");
  for (const char* name : {"earlier", "folder"}) {
    auto created = create_new_file(folder.path() / name);
    ASSERT_FALSE(created) << name;
    EXPECT_TRUE(created.error().is_io()) << name;
  }
  EXPECT_EQ(read_file_bytes(folder.path() / "earlier"), "an earlier file");
  EXPECT_FALSE(create_new_file(folder.path() / "no-folder" / "new"));
}

// Wine makes no symbolic links (its CreateSymbolicLinkW reports success and makes nothing), so links are
// tried on Linux only; on Windows CREATE_NEW refuses them as it refuses any existing name.
#ifndef _WIN32
TEST(NewFile, RefusesALinkPlantedInItsPlace) {
  ScratchFolder folder;
  const fs::path victim = folder.path() / "victim.txt";
  write_file_bytes(victim, "the user's own file");
  // Through such links our bytes would land in a file someone else chose.
  fs::create_symlink(victim, folder.path() / "link-to-file");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "link-to-nothing");
  for (const char* name : {"link-to-file", "link-to-nothing"}) {
    auto created = create_new_file(folder.path() / name);
    ASSERT_FALSE(created) << name;
    EXPECT_TRUE(created.error().is_io()) << name;
  }
  EXPECT_EQ(read_file_bytes(victim), "the user's own file");
  EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
}
#endif
