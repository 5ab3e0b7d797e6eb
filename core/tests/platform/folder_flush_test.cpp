// Whether a rename reaches the disk can only be seen in the calls made: this test program puts its own
// fsync in front of the C library's, records what each call flushed and passes it on.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/durable_file.hpp"
#include "support/scratch_folder.hpp"

namespace {

std::mutex flushed_mutex;
std::vector<std::filesystem::path> flushed_paths;

std::vector<std::filesystem::path> take_flushed_paths() {
  std::lock_guard lock(flushed_mutex);
  return std::exchange(flushed_paths, {});
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real_fsync = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  {
    std::lock_guard lock(flushed_mutex);
    flushed_paths.push_back(error ? std::filesystem::path("?") : path);
  }
  return real_fsync(fd);
}

TEST(DurableFile, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  velmoranth_test::ScratchFolder folder;
  const auto folder_path = std::filesystem::canonical(folder.path());
  take_flushed_paths();
  ASSERT_TRUE(velmoranth_core::platform::replace_file(folder.path() / "config.json",
                                                      folder.path() / "config.json.tmp", "{}"));
  const std::vector<std::filesystem::path> expected{folder_path / "config.json.tmp", folder_path};
  EXPECT_EQ(take_flushed_paths(), expected);
}
