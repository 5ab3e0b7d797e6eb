/*
 * Checks with_log_files, which hands its body the paths of the current and the previous log file
 * and keeps the files still until the body returns. One test covers the paths, including the empty
 * optional when the log file can't be opened. The other logs from a second thread during the body
 * and compares the files before, during and after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "logbuf/log_state.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;
using namespace velmoranth_core::logbuf;
using velmoranth_core::util::LogLevel;
using velmoranth_test::read_file_bytes;

namespace {

// The first function gives the clock in milliseconds, the second the UTC offset, here zero. Fixed
// values keep line lengths and contents repeatable.
LineTime fixed_time() {
  return {[] { return std::int64_t{1'735'657'200'250}; }, [] { return std::int64_t{0}; }};
}

constexpr std::string_view engine = "velmoranth_core::engine";

}  // namespace

TEST(LogFiles, AreTheCurrentAndThePreviousFileOrNoneWithoutAFile) {
  velmoranth_test::ScratchFolder folder;
  const LogState state(folder.path(), fixed_time());
  std::optional<LogFilePaths> seen;
  int calls = 0;
  state.with_log_files([&](const std::optional<LogFilePaths>& files) {
    seen = files;
    ++calls;
  });
  // The body must run exactly once. The previous path is given even though nothing here has caused
  // a rotation.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (LogFilePaths{.previous = folder.path() / "logs" / "velmoranth.1.log",
                                .current = folder.path() / "logs" / "velmoranth.log"}));

  // A folder with the log file's name makes opening the file fail. The body still runs once, and
  // since `seen` holds the paths from above, it can end up empty only if the body was given no
  // paths.
  fs::create_directories(folder.path() / "blocked" / "logs" / "velmoranth.log");
  const LogState without_file(folder.path() / "blocked", fixed_time());
  calls = 0;
  without_file.with_log_files([&](const std::optional<LogFilePaths>& files) {
    seen = files;
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, std::nullopt);
}

TEST(LogFiles, HoldBackLinesAndRotationWhileTheBodyRuns) {
  velmoranth_test::ScratchFolder folder;
  LogState state(folder.path(), fixed_time());
  // Besides giving the file some content, this line keeps recent_lines(1).front() valid in the
  // wait loop below, where the big line may not have arrived yet.
  state.record(LogLevel::Info, engine, "before");
  const fs::path current = folder.path() / "logs" / "velmoranth.log";
  const std::string before = read_file_bytes(current);

  // Declared outside the body because the join has to wait until the body has returned: record()
  // blocks on the file until then, so joining inside would deadlock. A failed ASSERT in the lambda
  // leaves just the lambda, so the join is still reached.
  std::thread logger;
  state.with_log_files([&](const std::optional<LogFilePaths>&) {
    // A line big enough to rotate the file, from another thread: it reaches the ring at once, the file only
    // after the body.
    logger = std::thread([&] { state.record(LogLevel::Info, engine, std::string(rotate_above_bytes, 'x')); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state.recent_lines(1).front().size() < rotate_above_bytes &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_GE(state.recent_lines(1).front().size(), rotate_above_bytes);
    // Time for a file write that did not wait to show; a body that holds the lock passes either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file_bytes(current), before);
    EXPECT_FALSE(fs::exists(folder.path() / "logs" / "velmoranth.1.log"));
  });
  logger.join();
  // The file adds a line feed to the text in the ring. The big line is appended first and the file
  // rotated afterwards, so both lines end up in the previous file and the current one is empty.
  const std::uint64_t line_size = state.recent_lines(1).front().size() + 1;
  EXPECT_EQ(fs::file_size(folder.path() / "logs" / "velmoranth.1.log"), before.size() + line_size);
  EXPECT_EQ(fs::file_size(current), 0u);
}
