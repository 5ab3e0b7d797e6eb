#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "log_export/log_export.hpp"
#include "logbuf/log_sink.hpp"
#include "logbuf/log_state.hpp"
#include "osinfo/os_label.hpp"
#include "support/engine_harness.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = velmoranth_core;
using velmoranth_test::read_file_bytes;
using vm::logbuf::LogState;
using vm::util::LogLevel;

constexpr std::string_view kHeader = "Velmoranth 0.1.0, windows, \n진단: {}\n----";
constexpr std::string_view kEngine = "velmoranth_core::engine";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads from a pipe until it has `count` bytes or the writer is gone.
std::string read_some(int fd, std::size_t count) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < count) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

TEST(LogExportCopy, ALineLoggedDuringTheCopyWaitsForItAndIsNotInTheExport) {
  velmoranth_test::ScratchFolder folder;
  LogState log(folder.path(), vm::logbuf::system_line_time());
  const fs::path logs = folder.path() / "logs";
  for (int n = 0; !fs::exists(logs / "velmoranth.1.log"); ++n) {
    log.record(LogLevel::Info, kEngine, std::to_string(n) + std::string(1000, 'x'));
  }
  log.record(LogLevel::Info, kEngine, "current");
  const std::string older = read_file_bytes(logs / "velmoranth.1.log");
  const std::string newer = read_file_bytes(logs / "velmoranth.log");

  // The export goes into a pipe, which holds far less than the 2 MiB of the previous file: the copy stays
  // under way, holding the log's lock, until this test reads on.
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const int reader = pipe_ends[0];
  vm::util::Status exported;
  std::thread exporter([&, writer = pipe_ends[1]] {
    exported = velmoranth_desktop_lib::write_log_content(writer, kHeader, &log);
    ::close(writer);
  });
  std::string received = read_some(reader, kHeader.size() + 1 + 100);
  ASSERT_EQ(received.size(), kHeader.size() + 1 + 100);

  std::thread logger([&] { log.record(LogLevel::Warn, kEngine, "during the copy"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log.recent_lines(1).front().find("during the copy") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // The line is in the ring; time for a file write that did not wait to show (the lock holds it either way).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file_bytes(logs / "velmoranth.log"), newer);

  received += read_some(reader, SIZE_MAX);
  ::close(reader);
  exporter.join();
  logger.join();
  ASSERT_TRUE(exported) << exported.error().full();
  EXPECT_EQ(received, std::string(kHeader) + "\n" + older + newer);
  const std::string after = read_file_bytes(logs / "velmoranth.log");
  ASSERT_TRUE(after.starts_with(newer));
  EXPECT_NE(after.substr(newer.size()).find("WARN  engine during the copy\n"), std::string::npos);
}

// The log sink is set up once per process and then stays: every run of the test below in one process
// shares its folder.
const fs::path& sink_folder() {
  static const velmoranth_test::ScratchFolder folder;
  return folder.path();
}

// The whole command body over the installed log sink.
TEST(ExportLogs, WritesTheSurveyAndALogThatHoldsThisExportsOwnSummaryLine) {
  velmoranth_test::EngineHarness harness;
  vm::logbuf::init(sink_folder());
  ASSERT_NE(vm::logbuf::installed(), nullptr);
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  const fs::path target = harness.folder.path() / "velmoranth-log.txt";

  auto reply = harness.runtime.block_on(velmoranth_desktop_lib::export_logs(*engine, target));
  ASSERT_TRUE(reply) << reply.error().full();
  EXPECT_EQ(*reply, "null");

  const std::string exported = read_file_bytes(target);
  const auto lines = lines_of(exported);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Velmoranth 0.1.0, windows, " + vm::osinfo::os_label().value_or(""));
  ASSERT_TRUE(lines[1].starts_with("진단: {\"version\":\"0.1.0\",\"platform\":\"windows\","));
  EXPECT_TRUE(vm::util::json::parse(lines[1].substr(std::string_view("진단: ").size())));
  EXPECT_EQ(lines[2], "----");
  const std::string log_part = exported.substr(lines[0].size() + lines[1].size() + lines[2].size() + 3);
  const fs::path logs = sink_folder() / "logs";
  EXPECT_EQ(log_part, read_file_bytes(logs / "velmoranth.1.log") + read_file_bytes(logs / "velmoranth.log"));
  EXPECT_NE(log_part.find(" INFO  engine diagnostics: listening=false peers=0 reachable=0\n"),
            std::string::npos);

  // A folder that does not exist: the system's text, and nothing is made.
  auto refused = harness.runtime.block_on(
      velmoranth_desktop_lib::export_logs(*engine, harness.folder.path() / "missing" / "log.txt"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(), std::generic_category().message(ENOENT));
  EXPECT_FALSE(fs::exists(harness.folder.path() / "missing"));
}

}  // namespace
