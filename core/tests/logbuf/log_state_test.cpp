/*
 * Tests LogState, which filters each record, formats it with an injected clock and offset, and
 * stores the line in a bounded ring in memory and in a log file. The file is opened on
 * construction and rotated by the write that takes it above rotate_above_bytes, replacing the
 * previous rotation. The ring must keep working without a file and stay readable while
 * with_log_files holds writes back. Each test builds its states in a scratch folder of its own and
 * reads the results from recent_lines and from disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logbuf/log_state.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;
using namespace velmoranth_core::logbuf;
using velmoranth_core::util::LogLevel;
using velmoranth_test::read_file_bytes;

namespace {

// 2024-12-31 15:00:00.250 UTC, nine hours east.
LineTime fixed_time() {
  // 15:00 UTC plus 540 minutes is midnight, so the date changes as well: a line that ignored the
  // offset would show 2024-12-31.
  return {[] { return std::int64_t{1'735'657'200'250}; }, [] { return std::int64_t{540 * 60'000}; }};
}

constexpr std::string_view engine = "velmoranth_core::engine";
// The 37 bytes that precede the message of an Info line from `engine` at fixed_time(). The
// rotation tests compute exact file sizes from this length, so it must change together with the
// clock, the target or the layout.
constexpr std::string_view line_start = "2025-01-01 00:00:00.250 INFO  engine ";

// getline drops the line feeds, and the one that ends the file adds no empty last entry, so the
// size is the number of records.
std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream text(read_file_bytes(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask removes the file type bits, leaving the permissions. `info` starts zeroed, so a
  // failed stat returns 0 besides failing the expectation above, which is not an ASSERT because
  // those need a function returning void.
  return info.st_mode & 0777;
}

// GoogleTest builds a new fixture for each test, so no test sees the log files of another.
class LogStateTest : public ::testing::Test {
 protected:
  fs::path logs() const { return folder.path() / "logs"; }
  fs::path live() const { return logs() / "velmoranth.log"; }
  fs::path previous() const { return logs() / "velmoranth.1.log"; }

  velmoranth_test::ScratchFolder folder;
};

}  // namespace

TEST_F(LogStateTest, RecordsWhatTheFilterLetsThroughInRingAndFile) {
  LogState state(folder.path(), fixed_time());
  state.record(LogLevel::Info, engine, "one");
  state.record(LogLevel::Info, "zlib", "not ours");
  state.record(LogLevel::Warn, "zlib", "theirs");
  state.record(LogLevel::Debug, engine, "too verbose");
  state.record(LogLevel::Error, "velmoranth_desktop_lib", "bad\r\nline");

  // Two of the five records are dropped: Info from a foreign target and Debug from our own. Ring
  // and file must hold the same three lines in the order recorded, and asking for 10 returns just
  // those three.
  const std::vector<std::string> expected = {
      "2025-01-01 00:00:00.250 INFO  engine one",
      "2025-01-01 00:00:00.250 WARN  zlib theirs",
      "2025-01-01 00:00:00.250 ERROR desktop_lib bad\\r\\nline",
  };
  EXPECT_EQ(state.recent_lines(10), expected);
  EXPECT_EQ(read_file_bytes(live()), expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n");
}

TEST_F(LogStateTest, RingKeepsTheLast2000Lines) {
  LogState state(folder.path(), fixed_time());
  for (int n = 1; n <= 2001; ++n) state.record(LogLevel::Info, engine, "line " + std::to_string(n));

  const auto all = state.recent_lines(10'000);
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front(), std::string(line_start) + "line 2");
  EXPECT_EQ(all.back(), std::string(line_start) + "line 2001");

  std::vector<std::string> last_five;
  for (int n = 1997; n <= 2001; ++n)
    last_five.push_back(std::string(line_start) + "line " + std::to_string(n));
  // A smaller request takes the newest lines but still lists them oldest first.
  EXPECT_EQ(state.recent_lines(5), last_five);
  EXPECT_TRUE(state.recent_lines(0).empty());
  // The file keeps every line; only memory is bounded.
  EXPECT_EQ(file_lines(live()).size(), 2001u);
}

TEST_F(LogStateTest, RotatesOnlyAboveTwoMebibytes) {
  fs::create_directories(logs());
  // An earlier rotation is put in place before the state exists, so the checks below can tell a
  // kept previous file from a replaced one.
  std::ofstream(previous()) << "older rotation\n";
  LogState state(folder.path(), fixed_time());

  // One line that brings the file to exactly 2 MiB, line feed included.
  const std::string filler(rotate_above_bytes - line_start.size() - 1, 'x');
  state.record(LogLevel::Info, engine, filler);
  // 37 bytes of prefix, 2,097,114 of filler and the line feed make 2,097,152. Reaching the limit
  // is not enough to rotate.
  EXPECT_EQ(fs::file_size(live()), rotate_above_bytes);
  EXPECT_EQ(read_file_bytes(previous()), "older rotation\n");

  state.record(LogLevel::Info, engine, "over");
  // "over" and its line feed are the 5. The line that crosses the limit still goes into the old
  // file, which then replaces "older rotation" and leaves an empty live file.
  EXPECT_EQ(fs::file_size(previous()), rotate_above_bytes + line_start.size() + 5);
  EXPECT_EQ(fs::file_size(live()), 0u);

  state.record(LogLevel::Info, engine, "fresh");
  // Writing must continue in the new live file and not follow the renamed one, whose size is
  // checked again below.
  EXPECT_EQ(read_file_bytes(live()), std::string(line_start) + "fresh\n");
  EXPECT_EQ(fs::file_size(previous()), rotate_above_bytes + line_start.size() + 5);
}

TEST_F(LogStateTest, OneByteOverRotatesAtOnce) {
  LogState state(folder.path(), fixed_time());
  // One byte more filler than in the test above gives 2,097,153 bytes with the line feed. The same
  // record() call must rotate, without waiting for another line.
  state.record(LogLevel::Info, engine, std::string(rotate_above_bytes - line_start.size(), 'x'));
  EXPECT_EQ(fs::file_size(previous()), rotate_above_bytes + 1);
  EXPECT_EQ(fs::file_size(live()), 0u);
}

TEST_F(LogStateTest, RingWorksWhenTheFileCannotBeOpened) {
  struct Case {
    const char* name;
    void (*block)(const fs::path& data);
  };
  // The first case lets the log folder exist but blocks the file, the second blocks the folder
  // itself. Neither lambda captures anything, which is what lets them convert to plain function
  // pointers.
  const Case cases[] = {
      {"folder named like the file",
       [](const fs::path& data) { fs::create_directories(data / "logs" / "velmoranth.log"); }},
      {"file where the log folder goes",
       [](const fs::path& data) {
         fs::create_directories(data);
         std::ofstream(data / "logs") << "x";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = folder.path() / c.name;
    // Has to run before the state is built, since the constructor is what opens the file.
    c.block(data);
    LogState state(data, fixed_time());
    for (int n = 0; n < 3; ++n) state.record(LogLevel::Warn, "zlib", "kept " + std::to_string(n));
    const auto lines = state.recent_lines(2000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "2025-01-01 00:00:00.250 WARN  zlib kept 2");
    EXPECT_FALSE(fs::exists(data / "logs" / "velmoranth.1.log"));
  }
}

TEST_F(LogStateTest, FoldersAndFileAreOwnerOnly) {
  // Neither folder exists yet, so the state must create each missing level, and every one of them
  // with mode 0700.
  const fs::path data = folder.path() / "home" / "app";
  {
    // The inner scope destroys this state before the mode is loosened, so the second one below has
    // to open an existing file. Its constructor alone must restore 0600, as nothing is recorded
    // before that check.
    LogState state(data, fixed_time());
    state.record(LogLevel::Info, engine, "private");
  }
  EXPECT_EQ(mode_of(folder.path() / "home"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "logs"), 0700u);
  EXPECT_EQ(mode_of(data / "logs" / "velmoranth.log"), 0600u);

  // A log left readable by an earlier run is closed to others on the next open, and so is a rotated one.
  fs::permissions(data / "logs" / "velmoranth.log", fs::perms(0644));
  LogState state(data, fixed_time());
  EXPECT_EQ(mode_of(data / "logs" / "velmoranth.log"), 0600u);
  // The message alone is as long as the limit, so this one line rotates. The renamed file keeps
  // 0600 and the new live file has to be created with it.
  state.record(LogLevel::Info, engine, std::string(rotate_above_bytes, 'x'));
  EXPECT_EQ(mode_of(data / "logs" / "velmoranth.1.log"), 0600u);
  EXPECT_EQ(mode_of(data / "logs" / "velmoranth.log"), 0600u);
}

TEST_F(LogStateTest, LinesFromManyThreadsStayWhole) {
  LogState state(folder.path(), fixed_time());
  // 4 × 500 is exactly the 2000 lines the ring holds. With more, the ring would drop some and the
  // last check would fail.
  constexpr int threads = 4;
  constexpr int per_thread = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    writers.emplace_back([&state, t] {
      for (int n = 0; n < per_thread; ++n) {
        state.record(LogLevel::Info, engine, "t" + std::to_string(t) + " n" + std::to_string(n));
      }
    });
  }
  for (auto& writer : writers) writer.join();

  std::set<std::string> expected;
  for (int t = 0; t < threads; ++t) {
    for (int n = 0; n < per_thread; ++n) {
      expected.insert(std::string(line_start) + "t" + std::to_string(t) + " n" + std::to_string(n));
    }
  }
  const auto in_file = file_lines(live());
  // Threads interleave in no fixed order, so the lines are compared as sets. A set hides
  // duplicates, which the count on the next line would reveal.
  EXPECT_EQ(std::set<std::string>(in_file.begin(), in_file.end()), expected);
  EXPECT_EQ(in_file.size(), expected.size());
  const auto in_ring = state.recent_lines(2000);
  EXPECT_EQ(std::set<std::string>(in_ring.begin(), in_ring.end()), expected);
}

TEST_F(LogStateTest, ExtremeClockAndOffsetStillGiveALine) {
  // The offset is the largest whole number of minutes whose milliseconds fit in 64 bits, so the
  // sum overflows and must clamp. The clock alone would end in .806; the expected .807 shows the
  // clamped maximum.
  const LineTime far = {[] { return std::numeric_limits<std::int64_t>::max() - 1; },
                        [] { return std::int64_t{153'722'867'280'912} * 60'000; }};
  LogState state(folder.path(), far);
  state.record(LogLevel::Info, engine, "end of time");
  EXPECT_EQ(state.recent_lines(1),
            std::vector<std::string>{"292278994-08-17 07:12:55.807 INFO  engine end of time"});
}

TEST_F(LogStateTest, LogFilesAreTheCurrentAndThePreviousFileOrNoneWithoutAFile) {
  const LogState state(folder.path(), fixed_time());
  std::optional<LogFilePaths> seen;
  int calls = 0;
  state.with_log_files([&](const std::optional<LogFilePaths>& files) {
    seen = files;
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  // Both paths are reported, although the state has recorded nothing and no previous file has been
  // made.
  EXPECT_EQ(seen, (LogFilePaths{.previous = previous(), .current = live()}));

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

TEST_F(LogStateTest, LogFilesHoldBackLinesAndRotationWhileTheBodyRuns) {
  LogState state(folder.path(), fixed_time());
  // Gives the ring a line, because front() in the loop below would be undefined on an empty
  // result.
  state.record(LogLevel::Info, engine, "before");
  const std::string before = read_file_bytes(live());

  std::thread logger;
  state.with_log_files([&](const std::optional<LogFilePaths>&) {
    // A line big enough to rotate the file, from another thread: it reaches the ring at once, the file only
    // after the body.
    logger = std::thread([&] { state.record(LogLevel::Info, engine, std::string(rotate_above_bytes, 'x')); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The ring is read inside the body, so recent_lines must not wait for what with_log_files
    // holds. The deadline turns a line that never arrives into a failed assertion instead of a
    // hang.
    while (state.recent_lines(1).front().size() < rotate_above_bytes &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_GE(state.recent_lines(1).front().size(), rotate_above_bytes);
    // Time for a file write that did not wait to show; a body that holds the lock passes either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file_bytes(live()), before);
    EXPECT_FALSE(fs::exists(previous()));
  });
  // Joined after the body, when the held write can finish; the sizes below are read once append
  // and rotation are both done.
  logger.join();
  const std::uint64_t line_size = state.recent_lines(1).front().size() + 1;
  EXPECT_EQ(fs::file_size(previous()), before.size() + line_size);
  EXPECT_EQ(fs::file_size(live()), 0u);
}
