/*
 * Exercises the reading and writing shared by the state files on a real file system. Writing goes
 * through a .tmp sibling and must end with a file that only its owner can access. Loading parses
 * the file and hands the result to a decoder. If either step fails, the file is moved to a free
 * .bad name, reported in keptAt, and its old place can be written again.
 */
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

// The mask drops the file type and keeps the permission and special bits, so the result compares
// directly with 0600. The zeroed struct makes a failed stat return 0 besides recording the
// failure.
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
  // The new content is only two bytes. A writer that reused this leftover without emptying it
  // would leave its tail behind the "{}".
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
  // This decoder accepts everything, so the refusal can only come from parsing the text.
  EXPECT_EQ(load_state_file(path, [](const auto&) -> velmoranth_core::util::Status { return {}; }),
            (StateFileLoad{.read = StateFileRead::Unusable, .keptAt = bad_path_of(path)}));
  EXPECT_EQ(mode_of(bad_path_of(path)), 0600u);
}

TEST(StateFile, ADecoderRefusalCountsAsAParseFailure) {
  ScratchFolder folder;
  const auto path = folder.path() / "config.json";
  std::ofstream(path) << "{}";
  // The opposite case: "{}" parses, and only the decoder says no. The outcome must be the same.
  EXPECT_EQ(load_state_file(path,
                            [](const auto&) -> velmoranth_core::util::Status {
                              return velmoranth_core::util::Error(velmoranth_core::util::ErrorKind::InvalidData,
                                                                  "no");
                            })
                .read,
            StateFileRead::Unusable);
  EXPECT_EQ(read_file_bytes(bad_path_of(path)), "{}");
  // The refused file was moved away, so it has to be written anew before a successful load can be
  // shown.
  std::ofstream(path) << "{}";
  EXPECT_EQ(load_state_file(path, [](const auto&) -> velmoranth_core::util::Status { return {}; }),
            (StateFileLoad{.read = StateFileRead::Read, .keptAt = std::nullopt}));
  EXPECT_TRUE(std::filesystem::exists(path));
  // No such file was written here, and a missing one gives the default StateFileLoad with no kept
  // copy.
  EXPECT_EQ(load_state_file(folder.path() / "outbox.json",
                            [](const auto&) -> velmoranth_core::util::Status { return {}; }),
            StateFileLoad{});
}

// Whatever stands in the file's place and whatever earlier copies are kept, the unusable one goes to a free
// name beside them, and the file can be written again afterwards.
TEST(StateFile, AnUnusableFileIsKeptUnderAFreeNameWithoutReplacingAnOlderCopy) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing and get the
    // path as an argument.
    void (*arrange)(const fs::path& path);
    fs::path kept_name;
  };
  const Case cases[] = {
      {"a folder in its place and an older copy",
       [](const fs::path& path) {
         // The folder has content, so moving it aside must work for one that is not empty.
         fs::create_directories(path / "inside");
         std::ofstream(bad_path_of(path)) << "older";
       },
       "history.json.bad.2"},
      {"a torn file and an older copy that is a folder",
       [](const fs::path& path) {
         std::ofstream(path) << "[{\"id\": ";
         fs::create_directories(bad_path_of(path));
       },
       "history.json.bad.2"},
      {"a torn file and two older copies",
       [](const fs::path& path) {
         std::ofstream(path) << "[{\"id\": ";
         std::ofstream(bad_path_of(path)) << "older";
         // Here += extends the name itself to "history.json.bad.2"; the / operator would add a
         // path component instead.
         std::ofstream(fs::path(bad_path_of(path)) += ".2") << "older";
       },
       "history.json.bad.3"},
      {"a link that names nothing",
       [](const fs::path& path) { fs::create_symlink(path.parent_path() / "gone.json", path); },
       "history.json.bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path path = folder.path() / "history.json";
    c.arrange(path);
    // Taken before the load, because in the dangling link case the load itself fills the .bad
    // name. Asked afterwards, the answer would no longer speak of an older copy.
    const bool older_is_file = fs::is_regular_file(bad_path_of(path));

    const StateFileLoad load =
        load_state_file(path, [](const auto&) -> velmoranth_core::util::Status { return {}; });

    EXPECT_EQ(load, (StateFileLoad{.read = StateFileRead::Unusable, .keptAt = folder.path() / c.kept_name}));
    // Looks at the entry itself without following it. The moved link still names nothing, so a
    // plain exists on its path would be false.
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder.path() / c.kept_name)));
    if (older_is_file) {
      EXPECT_EQ(read_file_bytes(bad_path_of(path)), "older");
    }
    // Succeeds only if the load really cleared the place, most plainly where a folder stood there.
    EXPECT_TRUE(write_state_file(path, "[]").ok());
    EXPECT_EQ(read_file_bytes(path), "[]");
  }
}

TEST(StateFile, KnowsTheNamesOfKeptAsideCopies) {
  for (const char* kept : {"history.json.bad", "history.json.bad.2", "history.json.bad.17"})
    EXPECT_TRUE(is_kept_aside_name(kept, "history.json")) << kept;
  // The number must follow the dot as plain digits without a leading zero, so an empty number,
  // "02" and "2x" are all refused. The base name has to match too, which rules out
  // config.json.bad.
  for (const char* other : {"history.json", "history.json.bad.", "history.json.bad.02", "history.json.bad.2x",
                            "history.json.badly", "config.json.bad", "history.json.tmp"})
    EXPECT_FALSE(is_kept_aside_name(other, "history.json")) << other;
}
