// Runs against the backend of the system it is built for: Linux natively, Windows under Wine.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/durable_file.hpp"
#include "support/scratch_folder.hpp"

namespace platform = velmoranth_core::platform;
using velmoranth_core::util::ErrorKind;
using velmoranth_test::ScratchFolder;

TEST(DurableFile, ReplacesTheTargetThroughTheTemporaryFile) {
  ScratchFolder folder;
  const auto target = folder.path() / "state.json";
  const auto temp = folder.path() / "state.json.tmp";
  std::ofstream(target) << "old content that is longer";
  // A temporary file left by an interrupted run must neither make replace_file fail nor leave any
  // of its bytes in the target.
  std::ofstream(temp) << "a leftover temporary file, longer still than both";

  // Every byte value, a NUL and a CR among them, must come back as written.
  std::string bytes;
  // The remainder runs through 0 to 255 three times, which gives 768 bytes.
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i % 256));
  ASSERT_TRUE(platform::replace_file(target, temp, bytes).ok());
  EXPECT_FALSE(std::filesystem::exists(temp));
  const auto read = platform::read_file(target);
  ASSERT_TRUE(read.ok()) << read.error().full();
  EXPECT_EQ(*read, bytes);

  // The target holds 768 bytes by now, so anything kept from it would show. The fallback text
  // below makes a failed read differ from the empty content expected.
  ASSERT_TRUE(platform::replace_file(target, temp, "").ok());
  EXPECT_EQ(platform::read_file(target).value_or("not empty"), "");
}

TEST(DurableFile, ReadsLargeFilesWhole) {
  ScratchFolder folder;
  const auto target = folder.path() / "big.json";
  // Long enough that a reader which stops after one modest buffer would return too little.
  const std::string bytes(300000, 'x');
  ASSERT_TRUE(platform::replace_file(target, folder.path() / "big.json.tmp", bytes).ok());
  EXPECT_EQ(platform::read_file(target).value_or(""), bytes);
}

TEST(DurableFile, ReportsAbsenceAsNotFoundAndOtherFailuresAsIo) {
  ScratchFolder folder;
  const auto missing = platform::read_file(folder.path() / "missing.json");
  ASSERT_FALSE(missing.ok());
  // A caller can tell a file that was never written from one that cannot be read by this kind, yet
  // NotFound still counts as an I/O error.
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_TRUE(missing.error().is_io());

  // replace_file does not create the parent folder, so the temporary file has nowhere to go.
  const auto nowhere = folder.path() / "no-folder" / "state.json";
  const auto written = platform::replace_file(nowhere, folder.path() / "no-folder" / "state.json.tmp", "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().is_io());
}

TEST(DurableFile, MoveReplacesTheDestination) {
  ScratchFolder folder;
  const auto from = folder.path() / "config.json";
  const auto to = folder.path() / "config.json.bad";
  std::ofstream(from) << "new";
  std::ofstream(to) << "older";
  ASSERT_TRUE(platform::move_file(from, to).ok());
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(platform::read_file(to).value_or(""), "new");
  // The first move took the source away, so repeating it has nothing to move and must fail.
  EXPECT_FALSE(platform::move_file(from, to).ok());
}

TEST(DurableFile, WritesInPlaceOverALongerFile) {
  ScratchFolder folder;
  const auto path = folder.path() / "side.json";
  // Without truncation the tail of this text would follow the two new bytes.
  std::ofstream(path) << "an earlier file, longer than the new content";
  ASSERT_TRUE(platform::write_file(path, "{}").ok());
  EXPECT_EQ(platform::read_file(path).value_or(""), "{}");
  // The distance counts the folder's entries, and side.json must be the only one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);  // no temporary

  const auto nowhere = platform::write_file(folder.path() / "no-folder" / "side.json", "{}");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_TRUE(nowhere.error().is_io());
}

// Links are tried on Linux only: Wine makes none.
#ifndef _WIN32
TEST(DurableFile, ReplacesALinkPlantedAsTheTemporaryFileInsteadOfWritingThroughIt) {
  ScratchFolder folder;
  const auto victim = folder.path() / "victim.txt";
  std::ofstream(victim) << "the user's own file";
  const struct {
    const char* temp_name;
    // One link leads to an existing file, whose content would be overwritten, and the other to a
    // name that does not exist, which a write through the link would create.
    std::filesystem::path link_target;
  } plants[] = {{"a.json.tmp", victim}, {"b.json.tmp", folder.path() / "nowhere"}};
  for (const auto& plant : plants) {
    const auto temp = folder.path() / plant.temp_name;
    // stem() drops only the last extension, so "a.json.tmp" gives "a.json".
    const auto target = folder.path() / std::filesystem::path(plant.temp_name).stem();
    std::filesystem::create_symlink(plant.link_target, temp);
    const auto replaced = platform::replace_file(target, temp, "new state");
    ASSERT_TRUE(replaced.ok()) << replaced.error().full();
    EXPECT_EQ(platform::read_file(target).value_or(""), "new state") << plant.temp_name;
    EXPECT_FALSE(std::filesystem::is_symlink(target)) << plant.temp_name;
    // symlink_status looks at the link itself. A plain exists(temp) follows it, and would report
    // the dangling "b.json.tmp" as absent even if it were still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp))) << plant.temp_name;
  }
  EXPECT_EQ(platform::read_file(victim).value_or(""), "the user's own file");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
}

TEST(DurableFile, RefusesToWriteInPlaceThroughALink) {
  ScratchFolder folder;
  const auto victim = folder.path() / "victim.txt";
  std::ofstream(victim) << "the user's own file";
  // write_file has no rename that could put a new file in the link's place, so it has to refuse,
  // and the linked file keeps its text.
  std::filesystem::create_symlink(victim, folder.path() / "side.json");
  EXPECT_FALSE(platform::write_file(folder.path() / "side.json", "{}").ok());
  EXPECT_EQ(platform::read_file(victim).value_or(""), "the user's own file");
}
#endif
