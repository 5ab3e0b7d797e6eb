/*
 * Checks the log export from its header to the bytes and mode of the finished file. The file tests
 * fill a LogState in a scratch folder, call write_log_export, and compare the target with the
 * header, a newline, the previous log and the current log, in that order. A clock that stands
 * still makes whole lines predictable. Other tests cover targets that must be refused without
 * changing anything, and a write that fails halfway, which runs in a child process because it
 * needs a process-wide limit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "log_export/log_export.hpp"
#include "logbuf/log_state.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = velmoranth_core;
using velmoranth_desktop_lib::write_log_export;
using velmoranth_test::read_file_bytes;
using velmoranth_test::write_file_bytes;
using vm::logbuf::LogState;
using vm::util::LogLevel;

// Has no newline at its end: write_log_export adds the one after the dashes, which is why the
// expected texts append it themselves.
constexpr std::string_view kLogHeader = "Velmoranth 0.1.0, windows, \n진단: {}\n----";
constexpr std::string_view kEngineTarget = "velmoranth_core::engine";

// Read as Unix milliseconds, 1'735'657'200'250 is 2024-12-31 15:00:00.250 UTC, the stamp that the
// expected lines carry.
vm::logbuf::LineTime fixed_time() {
  return {[] { return std::int64_t{1'735'657'200'250}; }, [] { return std::int64_t{0}; }};
}

std::string system_text(int errno_value) { return std::generic_category().message(errno_value); }

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. If stat
// fails, the test is marked as failed and the zeroed struct gives a mode of 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class LogExportTest : public ::testing::Test {
 protected:
  fs::path data() const { return folder.path() / "data"; }
  fs::path current() const { return data() / "logs" / "velmoranth.log"; }
  // Does not exist until the log has rotated, so its presence serves as the sign of a rotation.
  fs::path previous() const { return data() / "logs" / "velmoranth.1.log"; }
  fs::path target() const { return folder.path() / "export.txt"; }

  // Lines of about 1 KiB until the file has rotated once, then a few more.
  static void rotate_once(LogState& log, const fs::path& previous) {
    // The file's appearance is the only way out of this loop, so the log must be able to write and
    // rotate its file; one that keeps only its ring would loop forever.
    for (int n = 0; !fs::exists(previous); ++n)
      log.record(LogLevel::Info, kEngineTarget, std::to_string(n) + std::string(1000, 'x'));
    // Puts known lines into the new current log, so that an export has two different parts whose
    // order can be checked.
    for (int n = 0; n < 5; ++n)
      log.record(LogLevel::Warn, kEngineTarget, "after rotation " + std::to_string(n));
  }

  // Belongs to the fixture, so it outlives the LogState that a test body creates inside it.
  velmoranth_test::ScratchFolder folder;
};

TEST(LogExportHeader, HoldsVersionPlatformOsAndTheSurveyInOneFormat) {
  vm::engine::Diagnostics diagnostics;
  diagnostics.version = "0.1.0";
  diagnostics.platform = "windows";
  // The os field was left unset, and the comma and space before it stay in the first line.
  EXPECT_EQ(velmoranth_desktop_lib::log_export_header(diagnostics, "{\"a\":1}"),
            "Velmoranth 0.1.0, windows, \n진단: {\"a\":1}\n----");
  diagnostics.platform = "linux";
  diagnostics.os = "Debian GNU/Linux 12 (bookworm)";
  EXPECT_EQ(velmoranth_desktop_lib::log_export_header(diagnostics, ""),
            "Velmoranth 0.1.0, linux, Debian GNU/Linux 12 (bookworm)\n진단: \n----");
}

TEST_F(LogExportTest, CopiesThePreviousThenTheCurrentLogByteForByte) {
  LogState log(data(), fixed_time());
  rotate_once(log, previous());
  const std::string older = read_file_bytes(previous());
  const std::string newer = read_file_bytes(current());
  // Confirms that the older part really is a full-sized log, so the comparison below covers a
  // large copy and not just a few lines.
  ASSERT_GT(older.size(), vm::logbuf::rotate_above_bytes);
  ASSERT_NE(newer.find("after rotation 4\n"), std::string::npos);

  ASSERT_TRUE(write_log_export(target(), kLogHeader, &log));
  EXPECT_EQ(read_file_bytes(target()), std::string(kLogHeader) + "\n" + older + newer);
}

TEST_F(LogExportTest, CopiesOnlyTheCurrentLogWhenItNeverRotated) {
  LogState log(data(), fixed_time());
  log.record(LogLevel::Info, kEngineTarget, "시작");
  log.record(LogLevel::Warn, "asio", "theirs");
  ASSERT_FALSE(fs::exists(previous()));

  ASSERT_TRUE(write_log_export(target(), kLogHeader, &log));
  // The target velmoranth_core::engine is printed as engine, while asio is printed as it stands.
  EXPECT_EQ(read_file_bytes(target()), std::string(kLogHeader) +
                                           "\n2024-12-31 15:00:00.250 INFO  engine 시작\n"
                                           "2024-12-31 15:00:00.250 WARN  asio theirs\n");
}

TEST_F(LogExportTest, WritesTheRingsLast2000LinesWhenTheSinkHasNoFile) {
  fs::create_directories(current());  // a folder where the log file goes: the sink keeps only its ring
  LogState log(data(), fixed_time());
  for (int n = 1; n <= 2003; ++n) log.record(LogLevel::Info, kEngineTarget, "line " + std::to_string(n));

  ASSERT_TRUE(write_log_export(target(), kLogHeader, &log));
  std::string expected = std::string(kLogHeader) + "\n";
  for (int n = 4; n <= 2003; ++n)
    expected += "2024-12-31 15:00:00.250 INFO  engine line " + std::to_string(n) + "\n";
  EXPECT_EQ(read_file_bytes(target()), expected);

  // Without any sink there is no log to copy.
  ASSERT_TRUE(write_log_export(target(), kLogHeader, nullptr));
  EXPECT_EQ(read_file_bytes(target()), std::string(kLogHeader) + "\n");
}

TEST_F(LogExportTest, ReplacesAnExistingFileWhollyAndLeavesItOwnerOnly) {
  LogState log(data(), fixed_time());
  log.record(LogLevel::Info, kEngineTarget, "short");
  // Far longer than the export, so any old bytes left behind would show as a tail of o's. The 0644
  // set next means that the 0600 found later must come from the export.
  write_file_bytes(target(), std::string(100'000, 'o'));
  fs::permissions(target(), fs::perms(0644));

  ASSERT_TRUE(write_log_export(target(), kLogHeader, &log));
  EXPECT_EQ(read_file_bytes(target()),
            std::string(kLogHeader) + "\n2024-12-31 15:00:00.250 INFO  engine short\n");
  EXPECT_EQ(mode_of(target()), 0600u);

  // Through a link, the file it names is replaced.
  write_file_bytes(target(), std::string(100'000, 'o'));
  fs::create_symlink(target(), folder.path() / "link.txt");
  ASSERT_TRUE(write_log_export(folder.path() / "link.txt", kLogHeader, &log));
  EXPECT_EQ(read_file_bytes(target()),
            std::string(kLogHeader) + "\n2024-12-31 15:00:00.250 INFO  engine short\n");

  const fs::path fresh = folder.path() / "fresh.txt";
  // With an empty mask the system removes no permission bits from a new file, so 0600 has to be
  // what the export itself asks for. The old mask is put back before the assertion, which could
  // leave the test early.
  const mode_t previous_mask = ::umask(0);
  const auto written = write_log_export(fresh, kLogHeader, &log);
  ::umask(previous_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode_of(fresh), 0600u);
}

TEST_F(LogExportTest, RejectsAPathInAMissingFolderWithTheSystemsTextAndCreatesNothing) {
  LogState log(data(), fixed_time());
  const fs::path missing = folder.path() / "missing";
  const auto written = write_log_export(missing / "export.txt", kLogHeader, &log);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().outer(), system_text(ENOENT));
  EXPECT_FALSE(fs::exists(missing));
}

// Exports on another thread: a target that blocks the open is released (a reader for a FIFO) after the
// bound, so that the failure shows instead of a hang.
vm::util::Status export_within_bound(const fs::path& target, const LogState& log) {
  // The async policy forces a separate thread, so the wait below can time out while the export is
  // stuck.
  auto exported = std::async(std::launch::async, [&] { return write_log_export(target, kLogHeader, &log); });
  if (exported.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return exported.get();
  // A non-blocking open for reading succeeds on a FIFO without a writer, and it lets a writer
  // stuck in its own open go on. The descriptor stays open until get() has returned, so the export
  // thread has ended before this function reports the timeout.
  const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  static_cast<void>(exported.get());
  if (reader >= 0) ::close(reader);
  return vm::util::Error(vm::util::ErrorKind::TimedOut, "the export blocked");
}

TEST_F(LogExportTest, RefusesWhatIsNoRegularFileOrIsTheLogItselfAndChangesNothing) {
  LogState log(data(), fixed_time());
  log.record(LogLevel::Info, kEngineTarget, "kept");
  const fs::path others = folder.path() / "others";
  fs::create_directories(others);
  const fs::path fifo = others / "export.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink(fifo, others / "link-to-fifo.txt");
  fs::create_symlink(current(), others / "link-to-log.txt");
  fs::create_hard_link(current(), others / "hard-link-to-log.txt");
  // The first text says that logs can be exported only to a regular file, the second that they
  // cannot be exported into the log file itself.
  const std::string not_regular = "일반 파일에만 로그를 내보낼 수 있습니다";
  const std::string the_log = "로그 파일 자체에는 내보낼 수 없습니다";
  struct Case {
    fs::path target;
    std::string text;
  };
  // Comparing path strings would not be enough here: the hard link has a name of its own, the
  // symbolic links have to be followed, and the last entry spells the previous log's path with an
  // extra dot.
  const Case cases[] = {
      {fifo, not_regular},
      {others / "link-to-fifo.txt", not_regular},
      {"/dev/full", not_regular},
      {others, not_regular},
      {current(), the_log},
      {others / "link-to-log.txt", the_log},
      {others / "hard-link-to-log.txt", the_log},
      // Not rotated yet: the file does not exist, and is not made.
      {previous(), the_log},
      {data() / "logs" / "." / "velmoranth.1.log", the_log},
  };
  const std::string log_before = read_file_bytes(current());
  // A successful export leaves its target at 0600, so an unchanged mode on the device and the FIFO
  // shows that the refusal came before any such change.
  const unsigned device_mode = mode_of("/dev/full");
  for (const Case& c : cases) {
    const auto written = export_within_bound(c.target, log);
    ASSERT_FALSE(written) << c.target;
    EXPECT_EQ(written.error().outer(), c.text) << c.target;
    EXPECT_EQ(read_file_bytes(current()), log_before) << c.target;
    EXPECT_FALSE(fs::exists(previous())) << c.target;
  }
  EXPECT_EQ(mode_of(fifo), 0644u);
  EXPECT_EQ(mode_of("/dev/full"), device_mode);

  // Once rotated, the previous log is refused as well, under any name.
  rotate_once(log, previous());
  const std::string previous_before = read_file_bytes(previous());
  // Links the folder rather than the file, so the previous log is reached through a different
  // parent path.
  fs::create_symlink(data() / "logs", others / "logs-link");
  for (const fs::path& target : {previous(), others / "logs-link" / "velmoranth.1.log"}) {
    const auto written = export_within_bound(target, log);
    ASSERT_FALSE(written) << target;
    EXPECT_EQ(written.error().outer(), the_log) << target;
  }
  EXPECT_EQ(read_file_bytes(previous()), previous_before);
}

TEST_F(LogExportTest, AFileSizeLimitLeavesThePartWrittenInPlace) {
  LogState log(data(), fixed_time());
  for (int n = 0; n < 100; ++n) log.record(LogLevel::Info, kEngineTarget, std::string(300, 'a' + n % 26));
  const std::string expected = std::string(kLogHeader) + "\n" + read_file_bytes(current());
  constexpr rlim_t limit = 20'000;
  // More than one export buffer of data must lie beyond the limit, so that the limit is met with
  // plenty still to copy.
  ASSERT_GT(expected.size(), limit + velmoranth_desktop_lib::export_buffer_size);

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The size limit holds for a whole process, so it is set in a child and the test runner keeps
  // its own. The child has its own copy of the log state and sends the error text back through the
  // pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A write past the limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{limit, limit};
    // Exit code 2 means the limit could not be set, 1 that the export failed as expected, and 0
    // that it succeeded. _exit ends the child without running the fixture's destructors, so the
    // scratch folder is still there for the parent.
    if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) ::_exit(2);
    const auto written = write_log_export(target(), kLogHeader, &log);
    const std::string text = written ? std::string() : written.error().outer();
    static_cast<void>(::write(report[1], text.data(), text.size()));
    ::_exit(written ? 0 : 1);
  }
  ::close(report[1]);
  std::string text;
  char buffer[256];
  // The loop ends when read returns 0, which needs every write end closed: the parent has just
  // closed its own, and the child's closes when it exits.
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, system_text(EFBIG));
  // The first 20'000 bytes stay in the target exactly as a full export would have written them;
  // the failure neither removes nor empties the file.
  EXPECT_EQ(read_file_bytes(target()), expected.substr(0, limit));
}

}  // namespace
