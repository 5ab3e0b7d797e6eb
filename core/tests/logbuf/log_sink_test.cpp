/*
 * Checks the process-wide log from init through the logging macros to the ring and the file. All
 * steps sit in one test because their order matters: the state before init can be seen only once,
 * and each later check builds on the first init. A formatter that counts its calls shows whether a
 * macro formatted its arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "logbuf/log_sink.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;
using namespace velmoranth_core;
using velmoranth_test::read_file_bytes;

namespace {

// Kept outside the formatter, whose format() is const and which fmt creates by itself for each
// use.
int formatted = 0;

struct CountsFormatting {};

}  // namespace

template <>
struct fmt::formatter<CountsFormatting> : fmt::formatter<std::string_view> {
  auto format(CountsFormatting, fmt::format_context& context) const {
    ++formatted;
    return fmt::formatter<std::string_view>::format("counted", context);
  }
};

// The only test in this program that touches the process-wide state.
TEST(LogSinkProcess, FirstInitInstallsTheSinkAndLaterOnesChangeNothing) {
  velmoranth_test::ScratchFolder first;
  velmoranth_test::ScratchFolder second;
  logbuf::LogSink sink;

  // The sink is given no state, so it answers from the process-wide one: the same object refuses
  // here and accepts after init.
  EXPECT_FALSE(sink.enabled(util::LogLevel::Error, "velmoranth_core::engine"));
  EXPECT_TRUE(logbuf::recent_lines(2000).empty());

  logbuf::init(first.path());
  ASSERT_NE(util::log_sink(), nullptr);
  EXPECT_TRUE(sink.enabled(util::LogLevel::Info, "velmoranth_core::engine"));
  VM_LOG_INFO("velmoranth_core::engine", "started on port {}", 42901);
  // A disabled line is never formatted.
  VM_LOG_DEBUG("velmoranth_core::engine", "{}", CountsFormatting{});
  VM_LOG_INFO("zlib", "{}", CountsFormatting{});
  EXPECT_EQ(formatted, 0);

  // The second init neither creates its folder nor redirects lines; the warning below still lands
  // in the first folder's file.
  logbuf::init(second.path());
  EXPECT_FALSE(fs::exists(second.path() / "logs"));
  VM_LOG_WARN("velmoranth_desktop_lib", "{}", CountsFormatting{});
  EXPECT_EQ(formatted, 1);

  const auto lines = logbuf::recent_lines(2000);
  // The Debug line and the Info line from zlib were filtered out, which leaves two. Their ends are
  // compared because the time in front is not fixed in this test.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" INFO  engine started on port 42901")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" WARN  desktop_lib counted")) << lines[1];
  EXPECT_EQ(read_file_bytes(first.path() / "logs" / "velmoranth.log"), lines[0] + "\n" + lines[1] + "\n");

  // A state offered after the first one goes back to its owner.
  auto spare = std::make_unique<logbuf::LogState>(second.path(), logbuf::system_line_time());
  // Remembered before the move, which leaves `spare` null. Getting the same address back shows
  // that install refused the state and returned its ownership.
  logbuf::LogState* offered = spare.get();
  EXPECT_EQ(logbuf::install(std::move(spare)).get(), offered);
}
